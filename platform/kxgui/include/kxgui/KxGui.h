#pragma once
// Process-wide settings of the widget kit: which program it serves, its language and skin.
#include <QString>

namespace KXGUI {

void SetProgramType(const QString& type);
QString GetProgramType();
void SetLanguage(const QString& language);
QString GetLanguage();
// The skin path of the installation ("Tradeva/DustyBlue"); widgets build their style-sheet paths from it.
void SetSkinVersion(const QString& skin);
QString GetSkinVersion();

}  // namespace KXGUI
