// ColorConversionIsa.h
//
// Which vector instruction set the YUV to RGB conversions use. The best one the processor offers
// is chosen at the first conversion; tests and benchmarks may step down to compare the paths.

#ifndef WEK_COLORCONVERSIONISA_H
#define WEK_COLORCONVERSIONISA_H

namespace wek {

class ColorConversionIsa {
public:
    enum Isa { Scalar = 0, Ssse3 = 1, Avx2 = 2 };

    // The best instruction set this processor supports (checked once).
    static Isa best();
    // The instruction set in use: best() unless set() chose a lower one.
    static Isa current();
    // Uses `isa`, or best() when the processor lacks it; returns the one now in use. Meant for
    // tests and benchmarks; do not call while conversions run.
    static Isa set(Isa isa);
    // "scalar", "ssse3" or "avx2".
    static const char* name(Isa isa);
};

}  // namespace wek

#endif  // WEK_COLORCONVERSIONISA_H
