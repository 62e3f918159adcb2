#include "app/package_selection.h"

#include <algorithm>
#include <cctype>

#include "app/package_table.h"

namespace pellumbra {
namespace {

// Only ASCII letters can turn into the letters searched for, so upper-casing
// them is enough for the test, whatever the text's character set.
bool NamesPalmOrTreo(std::string oemText) {
  std::transform(oemText.begin(), oemText.end(), oemText.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return oemText.find("PALM") != std::string::npos || oemText.find("TREO") != std::string::npos;
}

enum class Decision { Url, Unsupported, Abandon, Ask };

}  // namespace

std::optional<std::string> SelectPackage(DeviceProfile& profile, ModelList& models,
                                         const Texts& texts, PackageQuestions& questions) {
  bool refreshed = false;  // the server's list is fetched at most once per run
  auto refreshOnce = [&] {
    if (models.Empty() && !refreshed) {
      refreshed = true;
      questions.RefreshModelList(models);
    }
  };

  for (;;) {
    std::string url;
    Decision decision = Decision::Ask;
    const uint16_t architecture = profile.systemInfo.wProcessorArchitecture;
    const uint32_t major = profile.osVersion.dwMajorVersion;

    if (architecture == kArchitectureMips || architecture == kArchitectureShx) {
      decision = Decision::Unsupported;
    } else if (architecture == kArchitectureArm && profile.platform == DevicePlatform::PocketPc) {
      if (major >= 5) {
        url = texts.Text(kPackagePocketPcWm5);
      } else if (major < 3) {
        decision = Decision::Unsupported;
      } else {
        url = texts.Text(NamesPalmOrTreo(profile.oemText) ? kPackageTreoPocketPc
                                                          : kPackagePocketPc2003);
      }
    } else if (architecture == kArchitectureArm && profile.platform == DevicePlatform::Smartphone) {
      if (major >= 5) {
        url = texts.Text(kPackageSmartphoneWm5);
      } else {
        refreshOnce();
        int selected = -1;
        if (questions.RunModelDialog(models, selected) == DialogResult::Ok && selected >= 0 &&
            selected < models.Count()) {
          url = models.At(selected).packageUrl;
        } else {
          decision = Decision::Abandon;
        }
      }
    }

    if (decision == Decision::Unsupported) {
      questions.ShowUnsupported();
      return std::nullopt;
    }
    if (decision == Decision::Abandon) return std::nullopt;
    if (!url.empty()) return url;

    refreshOnce();
    if (questions.RunDeviceTypeDialog(profile.systemInfo.wProcessorArchitecture, profile.platform,
                                      models) != DialogResult::Ok) {
      return std::nullopt;
    }
  }
}

}  // namespace pellumbra
