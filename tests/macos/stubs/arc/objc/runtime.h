#pragma once
// Stands in for GCC's objc/runtime.h in the ARC passes. That header cannot be read under ARC (an
// inline function reaches into an id, and its Protocol ** results carry no ownership), and GNUstep's
// declarations need only these two types from it. The linked run uses GCC's own header.

typedef struct objc_method *Method;
typedef struct objc_ivar *Ivar;
