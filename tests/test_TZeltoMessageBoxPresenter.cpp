// MessageBoxW over the presenter the window layer registers: no presenter or no box gives 3 with a
// log line, a shown box is listed while it is open, the UTF-16 form hands over UTF-8. The Qt
// presenter itself is tested with real windows in zelto_qt_tests.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "TZeltoMessageBoxPresenter.h"
#include "TZeltoRotPadroes.h"
#include "TestLogCapture.h"

namespace {

// Answers every box with Answer (or throws when Throw is set) and records what it was given.
class RecordingPresenter : public TZeltoMessageBoxPresenter {
  public:
    void* Create(const char* Text, const char* Title, int Flags) override {
        if (Refuse)
            return nullptr;
        texts.push_back(Text);
        titles.push_back(Title);
        flags.push_back(Flags);
        return &box;
    }
    int ShowModal(void* Box) override {
        listedWhileShown = ZTRP.ListMessageBox.IndexOf(Box) >= 0;
        if (Throw)
            throw std::runtime_error("toolkit failure");
        return Answer;
    }
    void Release(void* Box) override { released += Box == &box ? 1 : 100; }

    bool Refuse = false;
    bool Throw = false;
    int Answer = ZMB_RESULT_YES;
    int box = 0;
    std::vector<std::string> texts, titles;
    std::vector<int> flags;
    bool listedWhileShown = false;
    int released = 0;
};

// Registers the presenter for one test and takes it away again, so no test sees another's.
class MessageBoxW : public testing::Test {
  protected:
    MessageBoxW() { ZTRP.SetMessageBoxPresenter(&presenter); }
    ~MessageBoxW() override { ZTRP.SetMessageBoxPresenter(nullptr); }

    RecordingPresenter presenter;
    TestLogCapture log;
};

}  // namespace

TEST(MessageBoxWithoutPresenter, GivesThreeAndLogsTheMessage) {
    TestLogCapture log;
    EXPECT_EQ(ZTRP.MessageBoxW("Porta serial ausente", "INICIAR CAPUTRA", ZMB_ICONERROR), ZMB_RESULT_FAILED);
    EXPECT_TRUE(
        log.Contains("Nenhuma janela de mensagem registrada, MsgTitulo=[INICIAR CAPUTRA] MsgTexto=[Porta "
                     "serial ausente]\n"));
    EXPECT_TRUE(log.Contains("</TZeltoRotPadroes::MessageBoxW result=[3]>"));
}

TEST_F(MessageBoxW, ShowsTheBoxListedAndReleasesIt) {
    EXPECT_EQ(ZTRP.MessageBoxW("texto", "titulo", ZMB_YESNO | ZMB_ICONQUESTION), ZMB_RESULT_YES);
    EXPECT_EQ(presenter.texts, std::vector<std::string>{"texto"});
    EXPECT_EQ(presenter.titles, std::vector<std::string>{"titulo"});
    EXPECT_EQ(presenter.flags, std::vector<int>{0x24});
    EXPECT_TRUE(presenter.listedWhileShown);
    EXPECT_EQ(ZTRP.ListMessageBox.Count, 0u);
    EXPECT_EQ(presenter.released, 1);
}

TEST_F(MessageBoxW, NoBoxGivesThree) {
    presenter.Refuse = true;
    EXPECT_EQ(ZTRP.MessageBoxW("texto", "titulo", 0), ZMB_RESULT_FAILED);
    EXPECT_TRUE(log.Contains("Falha ao criar a janela de mensagem, MsgTitulo=[titulo] MsgTexto=[texto]\n"));
    EXPECT_EQ(presenter.released, 0);
}

TEST_F(MessageBoxW, AFailureWhileShownLeavesNoListedBox) {
    presenter.Throw = true;
    EXPECT_EQ(ZTRP.MessageBoxW("texto", "titulo", 0), ZMB_RESULT_FAILED);
    EXPECT_EQ(ZTRP.ListMessageBox.Count, 0u);
    EXPECT_EQ(presenter.released, 1);
}

TEST_F(MessageBoxW, NullTextsAreEmpty) {
    ZTRP.MessageBoxW(static_cast<const char*>(nullptr), nullptr, 0);
    ZTRP.MessageBoxW(static_cast<const char16_t*>(nullptr), nullptr, 0);
    EXPECT_EQ(presenter.texts, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(presenter.titles, (std::vector<std::string>{"", ""}));
}

TEST_F(MessageBoxW, WideFormHandsOverUtf8) {
    const struct {
        const char16_t* wide;
        const char* utf8;
    } cases[] = {
        {u"OK", "OK"},
        {u"N\u00C3O", "N\xC3\x83O"},          // two bytes
        {u"\u20AC 5", "\xE2\x82\xAC 5"},      // three bytes
        {u"\U0001F50C", "\xF0\x9F\x94\x8C"},  // a surrogate pair, four bytes
        {u"a\xD800z", "a\xEF\xBF\xBDz"},      // a lone high surrogate
        {u"\xDC00", "\xEF\xBF\xBD"},          // a lone low surrogate
    };
    for (const auto& c : cases) {
        presenter.texts.clear();
        EXPECT_EQ(ZTRP.MessageBoxW(c.wide, u"t\u00EDtulo", 0), ZMB_RESULT_YES);
        ASSERT_EQ(presenter.texts.size(), 1u);
        EXPECT_EQ(presenter.texts[0], c.utf8);
    }
    EXPECT_EQ(presenter.titles.back(), "t\xC3\xADtulo");
}
