/*
 * Checks that an engine with the UI system attached completes one frame.
 */
#include <gtest/gtest.h>
#include "platform/ui/ui_system.hpp"
#include "platform/ui/selectable.hpp"
#include "platform/ui/layout.hpp"
TEST(Ui, Builds) { engine::Engine e; ui::UiSystem::Of(e); EXPECT_TRUE(e.RunFrame(0.016f)); }
