// The cabinet reader: walks the file list of a cabinet (and of the next
// cabinets of a set), tells its client about every file and hands it the
// bytes of the files it asks for. Cabinets come from a CabinetInput; memory
// comes from the allocator given.
#pragma once

#include <cstdint>

#include "cab/cab_callbacks.h"
#include "cab/cab_error.h"
#include "cab/cabinet_client.h"
#include "cab/cabinet_input.h"
#include "cab/status.h"

namespace cab {

struct CabinetSummary {
  uint32_t cabinetSize;
  uint16_t folderCount;
  uint16_t fileCount;
  uint16_t setId;
  uint16_t cabinetIndex;
  bool reservePresent;
  bool hasPrevious;
  bool hasNext;
};

void* DefaultAllocate(uint32_t byteCount);
void DefaultRelease(void* memory);

class CabinetReader {
 public:
  // processorKind is passed to the Quantum decoder. The reader's own state
  // comes from allocate too; where it cannot, Error() says
  // CAB_ERROR_NO_MEMORY and every call fails so.
  explicit CabinetReader(CabinetInput& input, int processorKind = 1,
                         CabAllocate allocate = DefaultAllocate,
                         CabRelease release = DefaultRelease);
  ~CabinetReader();
  CabinetReader(const CabinetReader&) = delete;
  CabinetReader& operator=(const CabinetReader&) = delete;

  // Reads a cabinet header from the handle's current position: ok, or
  // CAB_ERROR_NOT_A_CABINET (Error() untouched) or CAB_ERROR_UNKNOWN_VERSION.
  Status IsCabinet(intptr_t handle, CabinetSummary& summary);

  // Opens cabinetPath + cabinetName and walks its file list. Both cabinet
  // handles are closed when it returns; the reader can copy again.
  Status Copy(const char* cabinetName, const char* cabinetPath, CabinetClient& client);

  // The record of the last call's failure with its detail, as the C
  // functions hand it on; failed is false when there was none.
  const CabError& Error() const;

 private:
  struct State;
  State* state_;  // from the client's allocator; null where it had no memory
};

// The reader's checksum of data blocks, seeded with seed.
uint32_t CabChecksum(const uint8_t* bytes, uint32_t count, uint32_t seed);

}  // namespace cab
