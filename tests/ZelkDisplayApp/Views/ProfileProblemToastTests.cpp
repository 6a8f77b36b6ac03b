// The start's toast for a profile file that could not be used names the cause whole, in English and
// Turkish, in a banner at the studio's smallest width: the file's path and the rest are in Settings.
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

#include "Support/ui/WidgetTestHelpers.hpp"
#include "ZelkDisplayApp/ViewModels/StudioViewModelFixture.hpp"
#include "ZelkDisplayCore/Services/DisplayProfileStore.hpp"
#include "ZelkKit/Design/ZelkGlassComponents.hpp"

namespace {

using Problem = DisplayProfileStore::LoadProblem;

class ProfileProblemToastTest : public zelk::test::StudioViewModelTest {};

// The loops cover 6 causes, with and without a kept copy, in 2 languages: 24 messages. A cut
// message would show itself as more than two lines, a closing ellipsis or a tool tip with the full
// text, and each of these is ruled out.
TEST_F(ProfileProblemToastTest, EveryCauseIsToldWholeAndPointsToSettings) {
    startViewModel();
    const std::filesystem::path file = "/home/someone/.local/share/ZelkDisplay/display-profiles.json";
    const std::filesystem::path copy = file.string() + ".corrupt-2026-01-02T03:04:05Z";
    for (const auto reason :
         {Problem::Reason::unreadable, Problem::Reason::notAProfile, Problem::Reason::anotherUsersFile,
          Problem::Reason::untrustedLink, Problem::Reason::brokenLink, Problem::Reason::numbersNotCopied})
        for (const auto& kept : {std::optional<std::filesystem::path>(), std::optional(copy)})
            for (const auto language : {ZelkLanguage::en, ZelkLanguage::tr}) {
                // Language and problem come first, because the summary is built from both when it
                // is asked for.
                vm->language = language;
                vm->profileLoadProblem = Problem{reason, file, kept};
                const std::string message = vm->profileLoadProblemSummary();
                SCOPED_TRACE(message);
                EXPECT_TRUE(message.ends_with(language == ZelkLanguage::tr ? "Ayrıntılar Ayarlar'da."
                                                                           : "Details are in Settings."));
                QWidget studio;
                studio.resize(1020, 660);
                // The window owns the toast and destroys it at the end of the pass. No layout
                // manages it, so it is given the size of its own hint by hand below.
                auto* toast = new ZelkToastBanner(QString::fromStdString(message), true, &studio);
                studio.show();
                toast->resize(toast->sizeHint());
                // The label's text holds its own line breaks, so splitting it counts the lines
                // shown.
                const QStringList lines = toast->messageLabel()->text().split(QLatin1Char('\n'));
                EXPECT_LE(lines.size(), 2);
                EXPECT_FALSE(lines.last().endsWith(QChar(0x2026))) << "cut";
                EXPECT_TRUE(zelk::test::shownToolTip(*toast).isEmpty()) << "cut";
            }
    // The loops leave Turkish set, so the language goes back before the exact English wording is
    // compared.
    vm->language = ZelkLanguage::en;
    vm->profileLoadProblem = Problem{Problem::Reason::untrustedLink, file, std::nullopt};
    EXPECT_EQ(
        vm->profileLoadProblemSummary(),
        "The profile file is reached through a folder or link that another user could change: changes are "
        "not saved. Details are in Settings.");
}

} // namespace
