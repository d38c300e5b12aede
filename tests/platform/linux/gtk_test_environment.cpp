// Starts GTK once, before the first test of a test program that links this
// file, and fails every test where no display is there.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display"; }
};
const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

}  // namespace
