// The application object's translations: Qt's standard dialogs and buttons speak Portuguese.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "TZeltoApplication_Qt.h"

TEST(TZeltoApplication_Qt, StandardDialogsAndButtonsInPortuguese) {
    QTranslator translator;
    // LoadTranslations fills the translator; the test stops if it fails, since every lookup below
    // would then return the English source text and fail in a misleading way.
    ASSERT_TRUE(TZeltoApplication_Qt::LoadTranslations(translator));
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    struct Case {
        const char* context;
        const char* english;
        const char* portuguese;
    };
    const Case cases[] = {
        {"QPlatformTheme", "Cancel", "Cancelar"},
        {"QFileDialog", "Save As", "Salvar como"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QCoreApplication::translate(c.context, c.english).toStdString(), c.portuguese) << c.english;
    // Removing the translator keeps later tests in the same process from getting Portuguese
    // strings.
    QCoreApplication::removeTranslator(&translator);
}
