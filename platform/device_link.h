// The link to the handheld as the core sees it: the Remote API library,
// loaded at run time and reached through entry points looked up by name, and
// ActiveSync's connection manager, which tells an advised sink when a handheld
// comes and goes. Records, entry points and interfaces keep the system's
// binary layout, so the Windows layer hands the real library's entry points
// and the real COM objects through unchanged, and the POSIX layer simulates
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The Remote API and COM use the standard calling convention, which differs
// from the C one only on 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#define PELLUMBRA_STDCALL __stdcall
#else
#define PELLUMBRA_STDCALL
#endif

namespace pellumbra {

struct OsVersionRecord;
struct SystemInfoRecord;

using HResult = int32_t;
constexpr HResult kSOk = 0;
constexpr HResult kENoInterface = static_cast<HResult>(0x80004002);
constexpr HResult kEPointer = static_cast<HResult>(0x80004003);
constexpr HResult kEFail = static_cast<HResult>(0x80004005);
constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);
constexpr bool Succeeded(HResult result) { return result >= 0; }

// An interface or class id, laid out as the system's GUID.
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  friend constexpr bool operator==(const Guid&, const Guid&) = default;
};

constexpr Guid kIidUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr Guid kIidDccManSink{
    0xA7B88840, 0xA812, 0x11CF, {0x80, 0x11, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x78}};
constexpr Guid kIidDccMan{
    0xA7B88841, 0xA812, 0x11CF, {0x80, 0x11, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x78}};
constexpr Guid kClsidDccMan{
    0x499C0C20, 0xA766, 0x11CF, {0x80, 0x11, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x78}};

// The start record of CeRapiInitEx. Its size field always says 12, the size
// of the record in the Remote API's 32-bit layout.
struct RapiStartRecord {
  uint32_t size;
  void* completionEvent;  // set by CeRapiInitEx
  HResult startOutcome;   // set by the Remote API when the start completes
};
constexpr uint32_t kRapiStartRecordSize = 12;
static_assert(sizeof(void*) != 4 || sizeof(RapiStartRecord) == kRapiStartRecordSize);

// The Remote API's entry points, as the library exports them.
using CeRapiInitExFunction = HResult(PELLUMBRA_STDCALL*)(RapiStartRecord* start);
using CeRapiUninitFunction = HResult(PELLUMBRA_STDCALL*)();
using CeGetSystemInfoFunction = void(PELLUMBRA_STDCALL*)(SystemInfoRecord* record);
using CeGetLastErrorFunction = uint32_t(PELLUMBRA_STDCALL*)();
using CeGetVersionExFunction = int32_t(PELLUMBRA_STDCALL*)(OsVersionRecord* record);

// What a by-name lookup yields; cast to the entry point's own type.
using EntryPoint = void (*)();

// A library loaded at run time. Destroying it frees the library; entry points
// found in it are invalid from then on.
class LoadedLibrary {
 public:
  virtual ~LoadedLibrary() = default;
  // nullptr when the library exports no such name.
  virtual EntryPoint FindEntryPoint(const std::string& name) = 0;
};

// ActiveSync's notification interface. The slots are those of the COM
// interface in its order, without a virtual destructor, so an object of a
// class derived from it can be handed to the system's connection manager.
class IDccManSink {
 public:
  virtual HResult PELLUMBRA_STDCALL QueryInterface(const Guid& iid, void** object) = 0;
  virtual uint32_t PELLUMBRA_STDCALL AddRef() = 0;
  virtual uint32_t PELLUMBRA_STDCALL Release() = 0;
  virtual HResult PELLUMBRA_STDCALL OnLogIpAddr(uint32_t address) = 0;
  virtual HResult PELLUMBRA_STDCALL OnLogTerminated() = 0;
  virtual HResult PELLUMBRA_STDCALL OnLogActive() = 0;
  virtual HResult PELLUMBRA_STDCALL OnLogInactive() = 0;
  virtual HResult PELLUMBRA_STDCALL OnLogAnswered() = 0;
  virtual HResult PELLUMBRA_STDCALL OnLogListen() = 0;
  virtual HResult PELLUMBRA_STDCALL OnLogDisconnection() = 0;
  virtual HResult PELLUMBRA_STDCALL OnLogError() = 0;

 protected:
  ~IDccManSink() = default;
};

// ActiveSync's connection manager: the first slots of the COM interface. The
// system's object has further slots after these, which nothing here uses.
class IDccMan {
 public:
  virtual HResult PELLUMBRA_STDCALL QueryInterface(const Guid& iid, void** object) = 0;
  virtual uint32_t PELLUMBRA_STDCALL AddRef() = 0;
  virtual uint32_t PELLUMBRA_STDCALL Release() = 0;
  // Holds a reference to the sink until Unadvise.
  virtual HResult PELLUMBRA_STDCALL Advise(IDccManSink* sink, uint32_t* cookie) = 0;
  virtual HResult PELLUMBRA_STDCALL Unadvise(uint32_t cookie) = 0;

 protected:
  ~IDccMan() = default;
};

// The platform services of the handheld link, used on the user-interface
// thread.
class DeviceLink {
 public:
  virtual ~DeviceLink() = default;
  // Loads a library by name in the system's search order; nullptr when it
  // cannot be loaded.
  virtual std::unique_ptr<LoadedLibrary> OpenLibrary(const std::string& name) = 0;
  // Creates the connection manager object (class kClsidDccMan, interface
  // kIidDccMan, in-process or local server). On success manager holds one
  // reference, which the caller releases.
  virtual HResult CreateConnectionManager(IDccMan*& manager) = 0;
  // Waits without a time-out; true when the wait ended with the event
  // signalled.
  virtual bool WaitForEvent(void* event) = 0;
};

}  // namespace pellumbra
