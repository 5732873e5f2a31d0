// WekCanvas.cpp

#include "WekCanvas.h"

namespace wek {

void WekCanvas::renderVideoFrame(VideoFrame* /*frame*/) {}

std::string WekCanvas::getName() {
    return "WekCanvas";
}

bool WekCanvas::doResize(unsigned /*width*/, unsigned /*height*/) {
    return false;
}

}  // namespace wek
