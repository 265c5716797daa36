// The colour scales are inline (color_scale.h): they run twice for every pixel of a drawing.
#include "view/color_scale.h"
