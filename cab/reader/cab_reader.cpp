#include "cab/cab_reader.h"

#include <new>

namespace cab {

namespace {

constexpr intptr_t kNoHandle = -1;

// The client's open, read, seek and close callbacks as a CabinetInput.
class CallbackInput : public CabinetInput {
 public:
  CallbackInput(CabOpen open, CabRead read, CabClose close, CabSeek seek)
      : open_(open), read_(read), close_(close), seek_(seek) {}

  intptr_t Open(const char* path) override {
    return open_(path, kCabOpenBinary | kCabOpenReadOnly, 0);
  }
  uint32_t Read(intptr_t handle, void* buffer, uint32_t count) override {
    return read_(handle, buffer, count);
  }
  int32_t Seek(intptr_t handle, int32_t distance, InputOrigin origin) override {
    return seek_(handle, distance, origin == InputOrigin::Start ? 0 : 1);
  }
  bool Close(intptr_t handle) override { return close_(handle) == 0; }

 private:
  CabOpen open_;
  CabRead read_;
  CabClose close_;
  CabSeek seek_;
};

// The notes of one CabCopy put into the reader's one notification record,
// and the output handle that the client answered to FileStart.
class CallbackClient : public CabinetClient {
 public:
  CallbackClient(CabNotification& record, CabNotify notify, ReserveHook hook, void* userContext,
                 CabWrite write, CabClose close)
      : record_(record),
        notify_(notify),
        hook_(hook),
        userContext_(userContext),
        write_(write),
        close_(close) {}

  Answer CabinetOpened(const CabinetOpenedNote& note) override {
    SetTexts(note.nextCabinet, note.nextDisk, note.cabinetPath);
    record_.setId = note.setId;
    record_.cabinetIndex = note.cabinetIndex;
    return Go(notify_(cab::CabinetOpened, &Record()));
  }
  Answer ContinuedFile(const FileNote& note) override {
    FillFile(note);
    return Go(notify_(cab::ContinuedFile, &Record()));
  }
  Answer FileStart(const FileNote& note) override {
    FillFile(note);
    intptr_t answer = notify_(cab::FileStart, &Record());
    if (answer == -1) return Answer::Abort;
    if (answer == 0) return Answer::Refuse;
    output_ = answer;
    return Answer::Continue;
  }
  bool WriteFile(const void* bytes, uint32_t size) override {
    return write_(output_, bytes, size) == size;
  }
  void AbandonFile() override {
    close_(output_);
    output_ = kNoHandle;
  }
  Answer FileDone(const FileDoneNote& note) override {
    SetTexts(note.name, record_.text2, record_.text3);
    record_.fileHandle = output_;
    record_.date = note.date;
    record_.time = note.time;
    record_.attributes = note.attributes;
    record_.size = note.runAfterExtraction ? 1 : 0;
    record_.folderIndex = note.folderIndex;
    output_ = kNoHandle;
    intptr_t answer = notify_(cab::FileDone, &Record());
    if (answer == -1) return Answer::Abort;
    return answer == 0 ? Answer::Refuse : Answer::Continue;
  }
  Answer NeedNextCabinet(NeedNextCabinetNote& note) override {
    record_.text1 = note.nextCabinet;
    record_.text2 = const_cast<char*>(note.nextDisk);
    record_.text3 = note.cabinetPath;
    record_.setId = note.setId;
    record_.cabinetIndex = note.cabinetIndex;
    record_.errorCode = note.lastError;
    return Go(notify_(cab::NeedNextCabinet, &Record()));
  }
  Answer ListCheckpoint(ListCheckpointNote& note) override {
    record_.size = note.position;
    record_.folderIndex = note.filesRemaining;
    record_.setId = note.setId;
    Answer answer = Go(notify_(cab::ListCheckpoint, &Record()));
    note.position = record_.size;
    note.filesRemaining = record_.folderIndex;
    return answer;
  }
  Answer Reserve(CabReserveRecord& record) override {
    if (!hook_) return Answer::Continue;
    record.userContext = userContext_;
    return hook_(&record) == -1 ? Answer::Abort : Answer::Continue;
  }

 private:
  static Answer Go(intptr_t answer) { return answer == -1 ? Answer::Abort : Answer::Continue; }

  CabNotification& Record() {
    record_.userContext = userContext_;
    return record_;
  }
  // The texts are the reader's own buffers, which a client of this
  // interface has always been allowed to write.
  void SetTexts(const char* text1, const char* text2, const char* text3) {
    record_.text1 = const_cast<char*>(text1);
    record_.text2 = const_cast<char*>(text2);
    record_.text3 = const_cast<char*>(text3);
  }
  void FillFile(const FileNote& note) {
    SetTexts(note.name, note.previousCabinet, note.previousDisk);
    record_.size = static_cast<int32_t>(note.size);
    record_.date = note.date;
    record_.time = note.time;
    record_.attributes = note.attributes;
    record_.folderIndex = note.folderIndex;
  }

  CabNotification& record_;
  CabNotify notify_;
  ReserveHook hook_;
  void* userContext_;
  CabWrite write_;
  CabClose close_;
  intptr_t output_ = kNoHandle;
};

}  // namespace

struct CabReader {
  CabReader(CabAllocate allocateMemory, CabRelease releaseMemory, CabOpen openFile,
            CabRead readFile, CabWrite writeFile, CabClose closeFile, CabSeek seekFile,
            int processorKind, CabError* errorRecord)
      : input(openFile, readFile, closeFile, seekFile),
        reader(input, processorKind, allocateMemory, releaseMemory),
        release(releaseMemory),
        write(writeFile),
        close(closeFile),
        error(errorRecord) {}

  // The client's record is written on every failure and never cleared.
  bool Report(const Status& result) {
    if (reader.Error().failed) *error = reader.Error();
    return result.ok();
  }

  CallbackInput input;
  CabinetReader reader;
  CabRelease release;
  CabWrite write;
  CabClose close;
  CabError* error;
  CabNotification notification{};
};

CabReader* CabCreate(CabAllocate allocate, CabRelease release, CabOpen open, CabRead read,
                     CabWrite write, CabClose close, CabSeek seek, int processorKind,
                     CabError* error) {
  void* memory = allocate(sizeof(CabReader));
  if (!memory) {
    *error = {CAB_ERROR_NO_MEMORY, 0, true};
    return nullptr;
  }
  auto* reader = new (memory)
      CabReader(allocate, release, open, read, write, close, seek, processorKind, error);
  if (reader->reader.Error().failed) {  // no memory for the reader's own state
    *error = reader->reader.Error();
    reader->~CabReader();
    release(memory);
    return nullptr;
  }
  return reader;
}

bool CabIsCabinet(CabReader* reader, intptr_t handle, CabinetSummary* summary) {
  return reader->Report(reader->reader.IsCabinet(handle, *summary));
}

bool CabCopy(CabReader* reader, const char* cabinetName, const char* cabinetPath, int,
             CabNotify notify, ReserveHook hook, void* userContext) {
  CallbackClient client(reader->notification, notify, hook, userContext, reader->write,
                        reader->close);
  return reader->Report(reader->reader.Copy(cabinetName, cabinetPath, client));
}

bool CabDestroy(CabReader* reader) {
  CabRelease release = reader->release;
  reader->~CabReader();
  release(reader);
  return true;
}

}  // namespace cab
