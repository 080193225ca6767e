// What each program contributes to the shared driver: its model's two coding
// routines and the names of its three components.
#pragma once

extern const char* const iolib_component;
extern const char* const coder_component;
extern const char* const model_component;

void encode_file();
void decode_file();
