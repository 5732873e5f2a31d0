// YUVCompare.h
//
// The result of comparing one plane of two YUV 4:2:0 pictures.

#ifndef WEK_YUVCOMPARE_H
#define WEK_YUVCOMPARE_H

namespace wek {

struct YUVCompare {
    int value1 = 0;   // sample of the first picture at the largest difference
    int value2 = 0;   // sample of the second picture there
    int maxDiff = 0;  // largest absolute difference
    int column = 0;   // its position, in full-resolution coordinates
    int row = 0;
    double average = 0.0;  // average absolute difference
};

}  // namespace wek

#endif  // WEK_YUVCOMPARE_H
