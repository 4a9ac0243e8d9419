/* The yardstick of a load: a C shared library with one function and nothing else. */
int kvbench_trivial(int value) { return value + 1; }
