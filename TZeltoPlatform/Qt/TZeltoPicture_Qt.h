// A picture from the shell's resources, drawn stretched over the whole control: the Qt form of the
// windows' picture controls. Clicks are reported as by TZeltoClickArea_Qt.
#pragma once

#include <QString>
#include <QSvgRenderer>

#include "TZeltoClickArea_Qt.h"

class TZeltoPicture_Qt : public TZeltoClickArea_Qt {
    Q_OBJECT
  public:
    explicit TZeltoPicture_Qt(const QString& Picture, QWidget* Parent = nullptr);

    // The resource path of a picture of the shell, by its name below.
    static QString Resource(const char* Name);

    static constexpr const char* Header = "header";
    static constexpr const char* Logo = "logo";
    static constexpr const char* Close = "close";
    static constexpr const char* Refresh = "refresh";
    static constexpr const char* Save = "save";
    static constexpr const char* Open = "open";
    static constexpr const char* IconError = "icon-error";
    static constexpr const char* IconQuestion = "icon-question";
    static constexpr const char* IconWarning = "icon-warning";
    static constexpr const char* IconInformation = "icon-information";
    static constexpr const char* Splash = "splash";
    static constexpr const char* AppCaptura = "kavix-captura";
    static constexpr const char* AppServerFabrica = "kavix-serverfabrica";

    // Every name above, for whoever needs to go through them all.
    static const char* const All[13];

    void SetPicture(const QString& Picture);
    const QString& Picture() const { return picture; }
    bool HasPicture() const { return renderer.isValid(); }

  protected:
    void paintEvent(QPaintEvent* Event) override;

  private:
    QString picture;
    QSvgRenderer renderer;
};
