// The record library's validator and decoder, its .cur round trip and its
// contact sheet, over arbitrary bytes. libFuzzer hands each input in a block
// of exactly its size, so any read beyond it is seen.
#include "record_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return tirvale_record_fuzz_one(data, size); }
