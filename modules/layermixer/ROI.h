// The region record. Other binding modules make these records, so its
// five fields form a layout shared with them.
#pragma once

typedef struct tagROI {
    int nLeft;
    int nTop;
    int nWidth;
    int nHeight;
    float fAngle;
} ROI;
