#pragma once
// Resource ids of VTLShellExtensions.
#define IDS_PROJNAME 100
#define IDR_EXTENSIONSSHELLEX 101
#define IDI_MENU_ICON 219
