// Decoder kinds added at run time (plugins). The built-in table of decoders/decoders.cpp is tried
// first, then the registered kinds in the order they were registered.
//
// Contract: a registered kind (and the code behind its `open`) must stay valid until it is
// unregistered. Unregistering does not touch channels already opened with it; the caller keeps its
// code loaded while such channels live. Thread-safe.
#pragma once

#include "decoders/decoder.h"

#include <vector>

namespace vbass {

void registerDecoderKind(const DecoderKind* kind);
void unregisterDecoderKind(const DecoderKind* kind);
// Built-in rows first, then the registered kinds: a snapshot for one creation attempt.
std::vector<const DecoderKind*> decoderKinds();

} // namespace vbass
