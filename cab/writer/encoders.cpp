#include "cab/encoders.h"

#include "cab/decoders.h"
#include "cab/lzx/lzx_encoder.h"
#include "cab/mszip/mszip_encoder.h"
#include "cab/quantum/quantum_encoder.h"
#include "cab/stored/stored_encoder.h"

namespace cab {

std::unique_ptr<BlockEncoder> CreateBlockEncoder(const CompressionChoice& choice, unsigned threads,
                                                 std::string& error) {
  switch (choice.method) {
    case CompressionMethod::Stored:
      return CreateStoredEncoder();
    case CompressionMethod::Mszip:
      return CreateMszipEncoder(choice, threads, error);
    case CompressionMethod::Quantum:
      return CreateQuantumEncoder(choice, error);
    case CompressionMethod::Lzx:
      return CreateLzxEncoder(choice, error);
    default:
      error = "unknown compression method " + std::to_string(MethodBits(choice.method));
      return nullptr;
  }
}

}  // namespace cab
