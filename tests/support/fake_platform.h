// Test implementations of the platform services: they record what the core
// asked for and answer as the test says.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/std_worker_thread.h"
#include "platform/system.h"
#include "platform/user_interface.h"
#include "resources/resource_data.h"

namespace pellumbra::testing {

struct ShownBox {
  std::string text;
  std::string caption;
  uint32_t flags;
  Window* owner;
};

// Shows message boxes by recording them; answers from a queue (default: OK
// for OK boxes, No for Yes/No boxes). whileBoxShown runs as the box's own
// message loop would, before the answer.
class FakeUserInterface : public UserInterface {
 public:
  DialogResult RunModal(DialogController& dialog, Window* owner) override {
    modalTemplates.push_back(dialog.TemplateId());
    (void)owner;
    if (runModal) return runModal(dialog);
    return DialogResult::NotShown;
  }
  Window* ActiveWindow() override { return activeWindow; }
  int ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                     uint32_t flags) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      boxes.push_back({text, caption, flags, owner});
    }
    if (whileBoxShown) whileBoxShown();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!answers.empty()) {
      int a = answers.front();
      answers.pop_front();
      return a;
    }
    return (flags & 0xF) == 0x4 ? kIdNo : kIdOk;
  }
  std::unique_ptr<WorkerThread> CreateWorkerThread() override {
    return std::make_unique<StdWorkerThread>();
  }
  uint32_t TickCount() override { return tick; }
  void PostToUiThread(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    uiTasks.push_back(std::move(task));
  }
  // Runs the tasks posted so far, as a modal loop would.
  void RunUiTasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks.swap(uiTasks);
    }
    for (auto& task : tasks) task();
  }

  std::vector<ShownBox> Boxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes;
  }

  std::function<DialogResult(DialogController&)> runModal;
  std::function<void()> whileBoxShown;
  std::vector<int> modalTemplates;
  std::deque<int> answers;
  Window* activeWindow = nullptr;
  uint32_t tick = 0;
  std::deque<std::function<void()>> uiTasks;

 private:
  std::mutex mutex_;
  std::vector<ShownBox> boxes;
};

// The generated string table in one language slot, with per-id overrides
// (an empty override removes the text).
class TableResources : public Resources {
 public:
  explicit TableResources(LanguageSlot slot = LanguageSlot::English) : slot_(slot) {}
  std::string String(uint16_t id) override {
    if (auto it = overrides.find(id); it != overrides.end()) return it->second;
    for (const StringRow& row : StringRows())
      if (row.id == id) return row.texts[static_cast<int>(slot_)];
    return {};
  }
  std::optional<std::string> FindLicence(uint16_t languageId) override {
    if (auto it = licences.find(languageId); it != licences.end()) return it->second;
    return std::nullopt;
  }
  std::optional<std::string> FindLicenceDefault() override { return defaultLicence; }

  std::map<uint16_t, std::string> overrides;
  std::map<uint16_t, std::string> licences;
  std::optional<std::string> defaultLicence;

 private:
  LanguageSlot slot_;
};

// UTF-8 as the ANSI code page: no lead bytes, texts taken as they are.
class Utf8CodePage : public CodePage {
 public:
  uint32_t Number() const override { return kCodePageUtf8; }
  bool IsLeadByte(uint8_t) const override { return false; }
  std::string ToUtf8(std::string_view text) const override { return std::string(text); }
};

class FakeSystem : public SystemInfo {
 public:
  std::string ErrorText(uint32_t code) override {
    auto it = errorTexts.find(code);
    return it == errorTexts.end() ? std::string() : it->second;
  }
  std::optional<uint32_t> VersionPlatformId() override { return platformId; }
  uint16_t UserDefaultLangId() override { return langId; }
  std::optional<uint16_t> UserDefaultUiLanguage() override { return uiLanguage; }
  const CodePage& AnsiCodePage() override { return codePage; }

  std::map<uint32_t, std::string> errorTexts{{2, "The file was not found.\r\n"}};
  std::optional<uint32_t> platformId = kPlatformIdNt;
  uint16_t langId = 1033;
  std::optional<uint16_t> uiLanguage;
  Utf8CodePage codePage;
};

}  // namespace pellumbra::testing
