// Resource and control numbers of the player program.
#pragma once

#define IDD_PLAYER 103
#define IDI_PLAYER 102
#define IDB_PLAY 117
#define IDB_PLAYING 121
#define IDB_STOP 119

#define IDC_HIDDEN_DEFAULT 1025
#define IDC_PLAY 1019
#define IDC_STOP 1020
#define IDC_TITLE -1
