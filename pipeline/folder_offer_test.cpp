#include "pipeline/folder_offer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

struct OfferCase {
  const char* label;
  std::vector<std::string> files;
  bool stackImages;
  bool offered;
  std::vector<std::string> coreFolders;
  bool addByDefault;
  friend void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.label; }
};

class OfferForAChosenFolder : public testing::TestWithParam<OfferCase> {};

TEST_P(OfferForAChosenFolder, NamesTheCoreFoldersToAddInstead) {
  const TemporaryFolder temporary;
  const std::string root = temporary.path().string();
  for (const std::string& file : GetParam().files) {
    fs::create_directories((temporary.path() / file).parent_path());
    std::ofstream(temporary.path() / file) << "x";
  }
  const std::optional<FolderOffer> offer =
      folderOffer(root, GetParam().stackImages);
  ASSERT_EQ(offer.has_value(), GetParam().offered);
  if (!offer) return;
  std::vector<std::string> expected;
  for (const std::string& name : GetParam().coreFolders) {
    expected.push_back(root + "/" + name);
  }
  EXPECT_EQ(offer->folder, root);
  EXPECT_EQ(offer->coreFolders, expected);
  EXPECT_EQ(offer->addByDefault, GetParam().addByDefault);
  EXPECT_EQ(offer->question.rfind(root + " holds no .jpg images, but ", 0), 0u)
      << offer->question;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfferForAChosenFolder,
    testing::Values(
        OfferCase{"CoreFolder", {"a.jpg", "b.jpg"}, true, false, {}, false},
        OfferCase{"EmptyFolder", {}, false, false, {}, false},
        OfferCase{"FolderOfFlatCoresWhileStacking",
                  {"A1/f1.jpg", "A2/f1.jpg"},
                  true,
                  true,
                  {"A1", "A2"},
                  false},
        OfferCase{"FolderOfFlatCoresNotStacking",
                  {"A1/f1.jpg", "A2/f1.jpg"},
                  false,
                  true,
                  {"A1", "A2"},
                  true},
        OfferCase{"FolderOfStackCores",
                  {"B2/S1/e1.jpg", "A1/S1/e1.jpg", "A1/notes.txt"},
                  true,
                  true,
                  {"A1", "B2"},
                  true}),
    [](const auto& info) { return info.param.label; });

TEST(OfferForAChosenFolder, FolderThatCannotBeListedIsOfferedNothing) {
  EXPECT_FALSE(folderOffer("/nonexistent/pellmora/folder", false));
}

}  // namespace
}  // namespace pellmora
