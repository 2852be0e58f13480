#include "TZeltoPicture_Qt.h"

#include <QPainter>

// The resources live in this static library: nothing references their registration, so the linker
// would leave it out unless something asks for it by name. Outside any namespace, as Qt requires.
static void InitShellResources() {
    Q_INIT_RESOURCE(zelto_qt);
}

const char* const TZeltoPicture_Qt::All[13] = {
    Header,          Logo,   Close,      Refresh,         Save, Open, IconError, IconQuestion, IconWarning,
    IconInformation, Splash, AppCaptura, AppServerFabrica};

TZeltoPicture_Qt::TZeltoPicture_Qt(const QString& Picture, QWidget* Parent) : TZeltoClickArea_Qt(Parent) {
    SetPicture(Picture);
}

QString TZeltoPicture_Qt::Resource(const char* Name) {
    static const bool initialised = (InitShellResources(), true);
    (void)initialised;
    return QStringLiteral(":/zelto/images/%1.svg").arg(QLatin1String(Name));
}

void TZeltoPicture_Qt::SetPicture(const QString& Picture) {
    picture = Picture;
    if (Picture.isEmpty()) {
        renderer.load(QByteArray());
    } else {
        renderer.load(Picture);
    }
    update();
}

void TZeltoPicture_Qt::paintEvent(QPaintEvent*) {
    if (!renderer.isValid())
        return;
    QPainter painter(this);
    renderer.render(&painter, QRectF(rect()));
}
