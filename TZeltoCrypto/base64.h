// Base64, RFC 4648 section 4: standard alphabet, "=" padding, no line breaks.
//
// Both functions return the length of their output and, with a null output, only compute it.
// The output is not zero-terminated. The decoder does not validate: any character outside the
// alphabet, and "=" anywhere, counts as the value 0; its length rule only looks at the total
// length (a non-zero multiple of 4, otherwise 0) and at "=" in the last two places. It never
// writes more than the length it returns.
#pragma once

#include <cstdint>

uint32_t base64_Encode(const void* Input, uint32_t LenInput, char* Output);
uint32_t base64_Decode(const char* Input, uint32_t LenInput, uint8_t* Output);
