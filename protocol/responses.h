// ProcessResponse: a received frame judged against the last request, reported when it fails
// a check, and handed to one decoder chosen by the request.
#pragma once

#include <string>

#include "link/rtu_frame.h"
#include "protocol/decoders.h"
#include "protocol/main_face.h"

namespace protocol {

// How the window judges a reply, where it differs from the frame module's plain rules: an
// exception is named by its function bytes whatever its CRC, a reply short of its byte count
// (or of the request's) is decoded when its CRC holds, and a one-byte request is judged by
// its address alone.
inline constexpr commlink::rtu::JudgeOptions WindowJudging{
    .exceptionBeforeCrc = true, .shortPassesOnCrc = true, .oneByteRequestByAddress = true};

enum class DecoderKind { None, DOStates, DIStates, BasicBlock, Parameters, BasicPage, EnergyBlock, Harmonics };

struct DecoderChoice {
  DecoderKind decoder = DecoderKind::None;
  const char* list = nullptr;  // the harmonic list box, for DecoderKind::Harmonics
};

// Function-03 requests, by start register (request bytes 2-3): rows tried from
// the top, each bound inclusive. Up to 0x0100 the basic block (the cyclic read); each block
// between there and the harmonics only by its own decoder: 0x0105 to 0x0116 the parameter
// entries, 0x0130 to 0x0153 the basic-quantities page, 0x0156 the energy block, and nothing
// for the starts between them, so that no display shows a number of another block. Then the
// six harmonic lists up to 512, 576, 640, 800, 864 and 1024; nothing above.
DecoderChoice decoderForStartRegister(int startRegister);

// By the request's fields, at any address: function 01 the digital outputs, 02 the digital
// inputs, function 03 by start register; anything else nothing.
DecoderChoice decoderForRequest(const Bytes& request);

// The reception handler's call: ProcessResponse over CommLink's FLastRequest and
// FLastResponse.
void ProcessResponse(MainFace& face);

// The same over the two texts. In order: the response's tokens ("%s通讯错误！" with the text
// when there is none), both texts to bytes, Commstat enabled, then, with a request to
// compare with, a one-byte response reported as "%s通讯错误！", the address check
// ("%.2x %.2x 通讯错误！", request byte 0 then response byte 0), the function check (the
// same with byte 1), the CRC check over bytes 0..n-3 ("%.2x %.2x 校验码错误！", address and
// function), and the decode. Its messages go to the face as line errors (showLineError).
// Every exception inside (a token that is not hexadecimal, a
// lamp not found) ends the call silently, leaving what was done before it.
void ProcessResponse(MainFace& face, const std::string& lastRequest, const std::string& lastResponse);

}  // namespace protocol
