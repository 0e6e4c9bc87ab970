// The library's entry point has nothing to set up: the delegate does its work when constructed.
