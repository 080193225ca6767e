// What each program contributes to the shared driver: its model's two coding
// routines and the names of its three components.
#pragma once

extern const char* const iolib_component;
extern const char* const coder_component;
extern const char* const model_component;

void encode_file();
void decode_file();

// Set by a coding routine that could not do its work: a reference program
// whose library refuses the compressed file, or cannot compress the source.
// The suite's own models never set it. The driver then reports the failure.
inline bool coding_failed = false;
