#include "catalogue/model_list_refresh.h"

#include "base/temporary_folder.h"
#include "catalogue/inf_file.h"
#include "base/language.h"

namespace pellumbra {
namespace {

void Remove(FileSystem& files, const std::string& path) {
  files.SetNormalAttributes(path);
  files.Delete(path);
}

}  // namespace

bool RefreshModelList(ModelList& models, FileSystem& files, const Texts& texts,
                      ModelPackageSource& source) {
  const std::string folder = TemporaryFolder(files);
  const std::string url = texts.Text(kStrModelPackageUrl);
  const std::string packagePath = folder + kModelPackageFileName;
  const std::string infoPath = folder + kModelInfoFileName;
  // Both paths must fit the path buffer; a longer one would name another file.
  if (infoPath.size() >= kPathBufferSize || packagePath.size() >= kPathBufferSize) return false;

  Remove(files, packagePath);
  if (source.Download(url, packagePath) != DialogResult::Ok) return false;
  if (!files.Exists(packagePath)) return false;

  Remove(files, infoPath);
  if (!source.ExtractFiles(packagePath, {kModelInfoFileName}, folder)) return false;
  Remove(files, packagePath);
  if (!files.Exists(infoPath)) return false;

  InfFile inf(files, texts.system().AnsiCodePage());
  if (!inf.Load(infoPath)) return false;

  const std::string base = kModelSectionBase;
  bool found = false;
  for (const std::string& name : {base + " " + FormatLanguageTag(texts.system(), true),
                                  base + " " + FormatLanguageTag(texts.system(), false), base}) {
    if (inf.CopySection(name, models)) {
      found = true;
      break;
    }
  }
  Remove(files, infoPath);
  return found;
}

}  // namespace pellumbra
