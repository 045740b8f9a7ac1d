/*
 * Holds the addends fadd_convert uses, each exactly representable as a float.
 */
#include "render/vector.h"

const float __fadd_magic_32_0 = 6755399441055744.0f;
const float __fadd_magic_24_8 = 26388279066624.0f;
const float __fadd_magic_16_16 = 103079215104.0f;
const float __fadd_magic_8_24 = 402653184.0f;
