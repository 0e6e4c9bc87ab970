#ifndef VAULTISMD_HOST_QY_COMPONENT_H
#define VAULTISMD_HOST_QY_COMPONENT_H
/* The component-framework side of the C host (host_qy_component.cpp): the Qy cipher component is
   configured with a JSON value, which only C++ can hand it. */
#ifdef __cplusplus
extern "C" {
#endif
/* Takes the component from the registry (after initVaultisQyCipherComponentLibrary), configures
   it with the JSON text and starts it: 1 when started, 0 otherwise. */
int host_qy_start(const char* configJson);
/* Stops the component: 1 when stopped. */
int host_qy_stop(void);
#ifdef __cplusplus
}
#endif
#endif
