#pragma once
// Export marker of the library's public classes and functions.
#if defined(FLOWMEREMD_BUILD)
#define FLM_API __attribute__((visibility("default")))
#else
#define FLM_API
#endif

// The sixteen reserved operations that end an exported interface.
#define FLM_RESERVED_OPS_16                                                                      \
  virtual bool rev_func1();                                                                      \
  virtual bool rev_func2();                                                                      \
  virtual bool rev_func3();                                                                      \
  virtual bool rev_func4();                                                                      \
  virtual bool rev_func5();                                                                      \
  virtual bool rev_func6();                                                                      \
  virtual bool rev_func7();                                                                      \
  virtual bool rev_func8();                                                                      \
  virtual bool rev_func9();                                                                      \
  virtual bool rev_func10();                                                                     \
  virtual bool rev_func11();                                                                     \
  virtual bool rev_func12();                                                                     \
  virtual bool rev_func13();                                                                     \
  virtual bool rev_func14();                                                                     \
  virtual bool rev_func15();                                                                     \
  virtual bool rev_func16();
