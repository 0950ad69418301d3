"""QUV conversion library: the native module is quv._native."""
