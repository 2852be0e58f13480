// The shell's pictures are in the resources and are drawable SVG.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "TZeltoPicture_Qt.h"

TEST(ShellPictures, EveryPictureLoadsAndDraws) {
    for (const char* name : TZeltoPicture_Qt::All) {
        SCOPED_TRACE(name);
        TZeltoPicture_Qt picture(TZeltoPicture_Qt::Resource(name));
        ASSERT_TRUE(picture.HasPicture());
        picture.resize(64, 64);
        const QImage image = picture.grab().toImage();
        // Something was drawn: not every pixel is the same.
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; y++) {
            for (int x = 0; x < image.width() && !varied; x++)
                varied = image.pixel(x, y) != image.pixel(0, 0);
        }
        EXPECT_TRUE(varied);
    }
}

TEST(ShellPictures, AMissingPictureDrawsNothing) {
    TZeltoPicture_Qt picture(QStringLiteral(":/zelto/images/none.svg"));
    EXPECT_FALSE(picture.HasPicture());
    TZeltoPicture_Qt empty{QString()};
    EXPECT_FALSE(empty.HasPicture());
}
