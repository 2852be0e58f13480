// The message box through ZTRP.MessageBoxW and the Qt presenter: what each flag shows, the answer of
// each key and button, the open-box list, the main window's look, and no box off the window thread.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <string>
#include <thread>

#include "TFFormPadrao.h"
#include "TFZeltoMessageBox_Qt.h"
#include "TZeltoMessageBox_Qt.h"
#include "TZeltoPicture_Qt.h"
#include "TZeltoRotPadroes.h"
#include "TestLogCapture.h"
#include "TestModalAnswer.h"

namespace {

using TIcon = TFZeltoMessageBox_Qt::TIcon;

// What the open box showed, read while it was up.
struct TShown {
    // True only when exactly one box is in ZTRP.ListMessageBox and it is the very widget the modal
    // answer was handed, so the box listed itself while shown.
    bool listed = false;
    QString buttons;  // the visible buttons' labels, in order
    TIcon icon = TIcon::Information;
    bool leftAligned = false;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// Returns null when the list holds none or more than one box, so a stale or duplicated entry makes
// Read report listed as false.
TFZeltoMessageBox_Qt* OpenBox() {
    return ZTRP.ListMessageBox.Count == 1 ? static_cast<TFZeltoMessageBox_Qt*>(ZTRP.ListMessageBox.GetItem(0))
                                          : nullptr;
}

TShown Read(QWidget* modal) {
    TShown shown;
    TFZeltoMessageBox_Qt* box = OpenBox();
    shown.listed = box != nullptr && box == modal;
    if (box == nullptr)
        return shown;
    // Hidden buttons are skipped, so a SIM/NÃO box reads "SIM NÃO" and an OK box just "OK", joined
    // by single spaces.
    for (const QPushButton* b : {box->bOK, box->bSIM, box->bNAO}) {
        if (b->isVisible())
            shown.buttons += (shown.buttons.isEmpty() ? "" : " ") + b->text();
    }
    shown.icon = box->Icon();
    // Only the horizontal bits are compared, so a vertical alignment flag on the label does not
    // change the result.
    shown.leftAligned = (box->lInfo->alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignLeft;
    shown.title = box->lTitulo->text();
    shown.text = box->lInfo->text();
    shown.format = box->lInfo->textFormat();
    return shown;
}

// Shows a box through MessageBoxW, reads it, and answers it with Answer; the result and what it showed.
int Show(const char* text, int flags, const std::function<void(TFZeltoMessageBox_Qt*)>& answer,
         TShown& shown) {
    // The answer runs inside MessageBoxW's modal loop; the box is read before it is answered
    // because answering closes it.
    TestModalAnswer operatorAnswer([&](QWidget* modal) {
        shown = Read(modal);
        if (TFZeltoMessageBox_Qt* box = OpenBox())
            answer(box);
    });
    // Blocks until the answer closes the box, then returns its result code.
    const int result = ZTRP.MessageBoxW(text, "INICIAR CAPUTRA", flags);
    EXPECT_TRUE(operatorAnswer.Answered());
    return result;
}

std::function<void(TFZeltoMessageBox_Qt*)> Key(Qt::Key key) {
    return [key](TFZeltoMessageBox_Qt* box) { QTest::keyClick(box, key); };
}

class MessageBoxQt : public testing::Test {
  protected:
    // Each test gets a live presenter, which MessageBoxW needs to show anything; without one the
    // call returns 3, as RegisteredWhileItLives shows.
    TZeltoMessageBox_Qt presenter;
};

}  // namespace

TEST_F(MessageBoxQt, FlagsChooseButtonsIconAndAlignmentKeysGiveTheResult) {
    const struct {
        int flags;
        Qt::Key key;
        int result;
        const char* buttons;
        TIcon icon;
        bool left;
    } cases[] = {
        {16, Qt::Key_Return, 1, "OK", TIcon::Error, false},
        {16, Qt::Key_Escape, 2, "OK", TIcon::Error, false},
        {4, Qt::Key_Return, 6, "SIM NÃO", TIcon::Information, false},
        {4, Qt::Key_Enter, 6, "SIM NÃO", TIcon::Information, false},
        {0x124, Qt::Key_Escape, 2, "SIM NÃO", TIcon::Question, true},
        {0x124, Qt::Key_Enter, 6, "SIM NÃO", TIcon::Question, true},
        {0x30, Qt::Key_Enter, 1, "OK", TIcon::Warning, false},
        {0x40, Qt::Key_Return, 1, "OK", TIcon::Information, false},
        {0x1F3, Qt::Key_Return, 1, "OK", TIcon::Information, true},
    };
    // Across the table, Return and Enter give 6 on a SIM/NÃO box and 1 on an OK box, while Escape
    // gives 2 on either; only flags 0x124 and 0x1F3 left-align the text.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " key 0x" << c.key);
        TShown shown;
        EXPECT_EQ(Show("Porta serial não selecionada", c.flags, Key(c.key), shown), c.result);
        EXPECT_TRUE(shown.listed);
        EXPECT_EQ(shown.buttons, QString::fromUtf8(c.buttons));
        EXPECT_EQ(shown.icon, c.icon);
        EXPECT_EQ(shown.leftAligned, c.left);
        EXPECT_EQ(shown.title, QStringLiteral("INICIAR CAPUTRA"));
        EXPECT_EQ(shown.text, QString::fromUtf8("Porta serial não selecionada"));
        // The answered box has left the list, so the next case starts empty and OpenBox can find
        // the new box as the only entry.
        EXPECT_EQ(ZTRP.ListMessageBox.Count, 0u);
    }
}

TEST_F(MessageBoxQt, ButtonsAndTheTitleBarCloseGiveTheirResults) {
    const struct {
        int flags;
        std::function<void(TFZeltoMessageBox_Qt*)> answer;
        int result;
    } cases[] = {
        {0, [](TFZeltoMessageBox_Qt* b) { QTest::mouseClick(b->bOK, Qt::LeftButton); }, 1},
        {4, [](TFZeltoMessageBox_Qt* b) { QTest::mouseClick(b->bSIM, Qt::LeftButton); }, 6},
        {4, [](TFZeltoMessageBox_Qt* b) { QTest::mouseClick(b->bNAO, Qt::LeftButton); }, 7},
        {4, [](TFZeltoMessageBox_Qt* b) { b->close(); }, 2},
    };
    // Closing the box without a button gives 2, the same result Escape gives.
    for (const auto& c : cases) {
        TShown shown;
        EXPECT_EQ(Show("texto", c.flags, c.answer, shown), c.result);
    }
}

TEST_F(MessageBoxQt, TextIsShownAsGivenNeverAsMarkup) {
    TShown shown;
    Show("<b>1 < 2</b> & <img src=x>", 0, Key(Qt::Key_Return), shown);
    EXPECT_EQ(shown.text, QStringLiteral("<b>1 < 2</b> & <img src=x>"));
    // Plain text keeps tags, the entity and the image reference as literal characters, so text
    // from the caller cannot turn into markup or load an image.
    EXPECT_EQ(shown.format, Qt::PlainText);
}

TEST_F(MessageBoxQt, WideFormShowsTheSameLetters) {
    QString seen;
    TestModalAnswer answer([&](QWidget*) {
        if (TFZeltoMessageBox_Qt* box = OpenBox()) {
            seen = box->lTitulo->text() + "|" + box->lInfo->text();
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    // The char16_t overload must show the same letters as the UTF-8 one; Escape again gives 2.
    EXPECT_EQ(ZTRP.MessageBoxW(u"Tensão máxima 5000 mV", u"Atenção", 0x30), 2);
    EXPECT_EQ(seen, QString::fromUtf8("Atenção|Tensão máxima 5000 mV"));
}

TEST_F(MessageBoxQt, TakesTheMainWindowsCaptionAndHeaderPicture) {
    ZTRP.myAPP_TitleShow = "Kavix - Captura - 1.0.1";
    // Constructing a TFFormPadrao makes it MainForm, and the box built afterwards carries that
    // form's caption and header picture.
    TFFormPadrao main;
    ASSERT_EQ(TFFormPadrao::MainForm(), &main);
    const QString picture = TZeltoPicture_Qt::Resource(TZeltoPicture_Qt::Splash);
    main.headerImgFundo->SetPicture(picture);

    TFZeltoMessageBox_Qt box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Kavix - Captura - 1.0.1"));
    EXPECT_EQ(box.headerImgFundo->Picture(), picture);
    EXPECT_TRUE(box.headerImgFundo->HasPicture());
}

TEST_F(MessageBoxQt, NoBoxOffTheWindowThread) {
    TestLogCapture log;
    int result = 0;
    std::thread worker([&] { result = ZTRP.MessageBoxW("de outra thread", "titulo", 0); });
    worker.join();
    // Off the window thread no box is created: the call returns 3 and logs the title and text
    // instead.
    EXPECT_EQ(result, 3);
    EXPECT_TRUE(
        log.Contains("Falha ao criar a janela de mensagem, MsgTitulo=[titulo] MsgTexto=[de outra thread]"));
    // The failed call leaves nothing in the open-box list.
    EXPECT_EQ(ZTRP.ListMessageBox.Count, 0u);
}

TEST(MessageBoxQtPresenter, RegisteredWhileItLives) {
    {
        TZeltoMessageBox_Qt presenter;
        TestModalAnswer answer([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
        EXPECT_EQ(ZTRP.MessageBoxW("texto", "titulo", 0), 1);
    }
    EXPECT_EQ(ZTRP.MessageBoxW("texto", "titulo", 0), 3);
}
