// One fuzzing step over the record library: the fuzz target takes each
// input through it, and the record tests replay the seed corpus through it.
// Test code: it aborts on a broken guarantee, so it is not in the library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Validates and decodes the bytes as a record, round-trips a decoded image
// through a .cur file, renders it on a contact sheet, and also reads the
// bytes as a .cur file. Aborts when a decoded image or its .cur copy breaks
// the library's own guarantees; always returns 0 otherwise.
int tirvale_record_fuzz_one(const uint8_t *data, size_t size);

#ifdef __cplusplus
}
#endif
