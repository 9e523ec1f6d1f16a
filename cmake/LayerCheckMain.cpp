// The program of a layer's link check (cmake/Layers.cmake): it calls
// nothing; the linker still resolves every reference of the layer's objects.
int main() { return 0; }
