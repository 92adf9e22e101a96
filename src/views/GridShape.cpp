#include "views/GridShape.h"

GridShape gridShapeFor(int cameras)
{
    if (cameras <= 0)
        return {};
    if (cameras == 1)
        return { 1, 1 };
    if (cameras == 2)
        return { 2, 1 };
    if (cameras <= 4)
        return { 2, 2 };
    if (cameras <= 6)
        return { 3, 2 };
    if (cameras <= 9)
        return { 3, 3 };
    return { 4, 4 };
}
