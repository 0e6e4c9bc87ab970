// The shared library is the core archive as a whole; this unit only gives it a source.
