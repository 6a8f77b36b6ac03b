/*
 * Pins how suite members convert between the enum, a fixed index, a raw string, JSON and loosely
 * written application names. The raw-value and JSON lookups are exact, while name resolving
 * tolerates case, separators and former names. Detecting the current application applies that
 * tolerant matching to the bundle information, so the last test edits the shared simulated bundle
 * and has to reinstall the services when it is done.
 */
#include <set>

#include <gtest/gtest.h>

#include "Platform/Sim/SimSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "ZelkKit/Design/Emblems/ZelkAppIdentity.hpp"
#include "ZelkKit/Utilities/ZelkJSON.hpp"

namespace {

using A = ZelkAppIdentity;

// The members the artwork names, with their indexes.
const std::pair<int, const char*> kNamedMembers[] = {
    {0, "zelkdesk"},       {6, "zelklaunch"},        {7, "zelkclip"},     {8, "zelkpad"},
    {9, "zelknoteplus"},   {10, "zelkfind"},         {11, "zelkflow"},    {12, "zelkstage"},
    {13, "zelktab"},       {14, "zelkpop"},          {15, "zelknotch"},   {16, "zelkfocus"},
    {17, "zelktask"},      {18, "zelkwake"},         {19, "zelktweak"},   {20, "zelktools"},
    {21, "zelkupdate"},    {22, "zelkzip"},          {23, "zelkmind"},    {24, "zelkmail"},
    {25, "zelksheet"},     {26, "zelkfinder"},       {27, "zelkview"},    {28, "zelkshot"},
    {29, "zelkcam"},       {30, "zelkstudio"},       {31, "zelkcut"},     {32, "zelkplay"},
    {33, "zelkconvert"},   {34, "zelkpdf"},          {35, "zelkread"},    {36, "zelkmixer"},
    {37, "zelkmusic"},     {38, "zelkvoice"},        {39, "zelkwave"},    {40, "zelkcanvas"},
    {41, "zelkdesign"},    {42, "zelkphoto"},        {43, "zelkclean"},   {44, "zelkram"},
    {45, "zelkpulse"},     {46, "zelkkill"},         {47, "zelkvolt"},    {48, "zelkdisplay"},
    {49, "zelkinput"},     {50, "zelkagentbrowser"}, {51, "zelkremote"},  {52, "zelklink"},
    {53, "zelkbeam"},      {54, "zelknet"},          {55, "zelkdns"},     {56, "zelkproxy"},
    {57, "zelktor"},       {58, "zelkdownloader"},   {59, "zelktorrent"}, {60, "zelkman"},
    {61, "zelkterm"},      {62, "zelkdb"},           {63, "zelkserve"},   {64, "zelkpass"},
    {65, "zelkcontainer"}, {66, "zelkdisk"},         {67, "zelkgit"},     {68, "zelkwall"},
    {69, "zelkvm"},        {70, "zelkphone"},        {71, "zelkrescue"},  {72, "zelksmart"},
    {73, "zelkvpn"},       {74, "zelkbackup"},
};

TEST(AppIdentity, SeventyFiveMembersWithLowerCaseRawValues) {
    const auto& all = allAppIdentities();
    ASSERT_EQ(all.size(), 75u);
    std::set<std::string> raws;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // A member's place in the list must equal its index, because the table check below uses
        // the index directly as a list position.
        EXPECT_EQ(indexOf(all[i]), static_cast<int>(i));
        const std::string raw(toRaw(all[i]));
        EXPECT_TRUE(raw.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos)
            << raw;
        // Each raw value must lead back to the same member, so two members sharing a raw value
        // would fail here for at least one of them.
        EXPECT_EQ(appIdentityFromRaw(raw), all[i]);
        raws.insert(raw);
    }
    EXPECT_EQ(raws.size(), 75u);
    // The table jumps from 0 to 6, so members 1 to 5 are covered only by the general checks in the
    // loop above.
    for (const auto& [index, raw] : kNamedMembers)
        EXPECT_EQ(toRaw(all[static_cast<std::size_t>(index)]), raw);
    EXPECT_EQ(indexOf(A::zelkDisplay), 48);
    EXPECT_EQ(toRaw(A::zelkDisplay), "zelkdisplay");
    // The former name is an alias of member 50, not a member of its own.
    EXPECT_EQ(A::zelkAgent, A::zelkAgentBrowser);
    EXPECT_EQ(indexOf(A::zelkAgent), 50);
}

TEST(AppIdentity, RawValuesAndJsonAreExact) {
    // Only the exact lower-case raw value is accepted here, although resolve() takes the same
    // spelling.
    EXPECT_EQ(appIdentityFromRaw("ZelkDisplay"), std::nullopt);
    EXPECT_EQ(appIdentityFromRaw(""), std::nullopt);
    EXPECT_EQ(toJSON(A::zelkDisplay).dump(), "\"zelkdisplay\"");
    EXPECT_EQ(appIdentityFromJSON(nlohmann::json("zelkram")), A::zelkRAM);
    EXPECT_THROW(appIdentityFromJSON(nlohmann::json("ZelkRAM")), zelk::json::DecodeError);
    // 48 is the valid index of zelkDisplay, but JSON must carry the raw string, so a number is a
    // decode error.
    EXPECT_THROW(appIdentityFromJSON(nlohmann::json(48)), zelk::json::DecodeError);
}

TEST(AppIdentity, ResolveNames) {
    // The cases require that case, spaces, hyphens and the trademark sign are ignored and that the
    // last non-empty part between dots decides. "com.vantelo.ZelkDisplay." therefore matches
    // despite its final dot, while "zelkdisplay.app.bundle" is judged by "bundle" and finds
    // nothing.
    const std::pair<const char*, std::optional<A>> cases[] = {
        {"ZelkDisplay", A::zelkDisplay},
        {"Zelk Display", A::zelkDisplay},
        {"Zelk-Display", A::zelkDisplay},
        {".ZelkDisplay", A::zelkDisplay},
        {"com.vantelo.zelkdisplay", A::zelkDisplay},
        {"com.vantelo.ZelkDisplay.", A::zelkDisplay},
        {"Zelk Display™", A::zelkDisplay},
        {"ZelkSMART", A::zelkSMART},
        {"", std::nullopt},
        {"...", std::nullopt},
        {"com.vantelo.nothing", std::nullopt},
        {"zelkdisplay.app.bundle", std::nullopt},
        // Former and short names.
        {"com.vantelo.ZelkAgent", A::zelkAgentBrowser},
        {"Zelk Privacy Lens", A::zelkCloak},
        {"ZelkLens", A::zelkCloak},
        {"zelk-handoff", A::zelkShare},
        {"ZelkNote", A::zelkNotePlus},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ZelkAppIdentities::resolve(name), expected) << name;
}

TEST(AppIdentity, CurrentTriesIdentifierNamesThenProcess) {
    auto* bundle = dynamic_cast<platform::sim::SimBundle*>(platform::services().bundle.get());
    ASSERT_NE(bundle, nullptr);
    // This build's bundle information names the display application.
    EXPECT_EQ(ZelkAppIdentities::current(), A::zelkDisplay);

    // The identifier ends in "tool", which matches no member, and the display name is a number,
    // which must be passed over without an error. That leaves "Zelk RAM".
    bundle->setInfo({{"CFBundleIdentifier", "org.example.tool"},
                     {"CFBundleDisplayName", 7},
                     {"CFBundleName", "Zelk RAM"}});
    EXPECT_EQ(ZelkAppIdentities::current(), A::zelkRAM);

    // Both names match a member here, so the result shows that the display name is tried before
    // the bundle name.
    bundle->setInfo({{"CFBundleIdentifier", "org.example.tool"},
                     {"CFBundleDisplayName", "Zelk Pulse"},
                     {"CFBundleName", "Zelk RAM"}});
    EXPECT_EQ(ZelkAppIdentities::current(), A::zelkPulse);

    // Nothing matches and the process (this test program) is no suite member.
    bundle->setInfo({{"CFBundleIdentifier", "org.example.tool"}});
    EXPECT_EQ(ZelkAppIdentities::current(), std::nullopt);
    // The bundle is shared through the platform services, so the edited information must not reach
    // later tests. The checks above are EXPECTs, so a failed one still gets here.
    zelk::test::reinstallServices();
}

} // namespace
