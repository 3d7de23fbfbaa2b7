/* A "libbass.so" with only the first entry point of the interface, for the binding's test of a
 * library that lacks a name. */
__attribute__((visibility("default"))) int BASS_SetConfig(unsigned option, unsigned value) {
    (void)option;
    (void)value;
    return 0;
}
