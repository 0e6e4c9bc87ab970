// The shared library is Vaultismd_core linked whole; its exports are the functions marked VLTS_EXPORT.
