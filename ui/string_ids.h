// Ids of the string table (resources/strings.tsv).
#pragma once

#include <cstdint>

namespace pellumbra {

enum StringId : uint16_t {
  kStrSetupErrorCaption = 4,
  kStrCannotLoadRapi = 7,
  kStrNoAppManagerPath = 8,
  kStrFailedToLaunch = 17,
  kStrFailedToCreateFile = 22,
  kStrModelPackageUrl = 23,
  kStrProductName = 25,
  kStrUnsupportedDevice = 26,
  kStrSetupAlreadyRunning = 27,
  kStrCancelDownloadQuestion = 1030,
  kStrDownloadCaption = 1031,
  kStrDownloadErrorCaption = 1032,
  kStrInternetErrorFormat = 1033,
  kStrDownloadingFrom = 1034,
  kStrSendRequestFailed = 1035,
  kStrGetObjectFailed = 1036,
  kStrBadDownloadUrl = 1037,
  kStrOpenInternetFailed = 1038,
  kStrConnectFailed = 1039,
  kStrDownloadFailed = 1040,
  kStrTimeLeftMinutes = 1041,
  kStrTimeLeftSeconds = 1042,
  kStrPocketPcLabel = 1043,
  kStrSmartphoneLabel = 1044,
};

}  // namespace pellumbra
