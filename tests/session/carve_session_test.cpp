// A Signature Search prepared through the session: what its passes open.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "session/carve_session.h"
#include "test_support.h"

using namespace kfr;

// A pass holds the medium through a thin owner of its own; an image file must stay an image file
// behind it, or the writer cannot copy carved runs in the kernel and reads them all again.
TEST(CarveSession, APassOpensAnImageAsAnImageFile)
{
    test::TempDir dir;
    const std::string image = dir.file("medium.img");
    std::ofstream(image, std::ios::binary).write(std::vector<char>(65536, 'x').data(), 65536);
    auto extensions = session::loadExtensionList(KFR_BIN_DIR);
    ASSERT_TRUE(extensions);
    session::CarveSetup setup;
    setup.sourcePath = image;
    setup.destination = dir.path();
    setup.signatureFolder = KFR_BIN_DIR;
    const session::CarvePreparation prepared = session::prepareCarve(setup, *extensions);
    ASSERT_TRUE(prepared.context) << (prepared.error ? prepared.error->detail : "refused");
    auto opened = prepared.context->openDevice();
    ASSERT_TRUE(opened);
    const auto file = (*opened)->imageFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->byteSize, 65536u);
    EXPECT_EQ((*opened)->path(), image);
}
