#pragma once
// Vaultismd's log lines go through the core-services filter with "Unknown" as module and tag.
#include "Tessel/Log.h"

#define VLTS_LOG(level, func, ...) \
  ::Velmora::Tessel::logFilter((level), "Unknown", __FILE__, (func), __LINE__, "Unknown", __VA_ARGS__)
#define VLTS_LOG_ERR(func, ...) VLTS_LOG(3, func, __VA_ARGS__)
#define VLTS_LOG_MEM(func, ...) VLTS_LOG(2, func, __VA_ARGS__)
