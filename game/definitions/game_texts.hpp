// The player-facing texts of the match screens: game-mode names, pick-up prompts, kill and match
// messages, lobby counters, kick votes, fire-mode labels, the anisotropic filtering options and
// the names given to bots. Constant data: numbered placeholders ("{0}", "{1}", ...) are filled by
// the caller with core::Format; rich-text markup is kept for the UI to render.
#pragma once

#include <array>

// Gathers the match texts as static constants, so no object of this type is needed and callers
// read them straight from the class name. Both the pointer and the characters are const: a text
// cannot be swapped at run time. A text with numbered placeholders has to go through core::Format
// first, and the arguments must follow the numbering in the text, not the order in which they
// appear on screen.
struct qv_GameTexts {
  static const char* const Players;
  // PlayerProperties::GetName returns this text and the next two for the modes of the same name.
  // GameMode::DM has no text here, so its enumeration name is shown instead.
  static const char* const TDM;
  static const char* const FFA;
  static const char* const CTF;
  static const char* const SND;
  static const char* const CP;
  static const char* const GR;
  static const char* const LSM;
  static const char* const PickUpMedicalKit;
  static const char* const PickUpAmmoKit;
  static const char* const PickUpWeapon;
  static const char* const PickUpWeaponEquipped;
  static const char* const PlayerStart;
  static const char* const Killed;
  static const char* const HeadShot;
  static const char* const JoinedInMatch;
  static const char* const LeftOfMatch;
  static const char* const CommittedSuicide;
  static const char* const DeathByFall;
  static const char* const KilledEnemy;
  static const char* const HeatShotBonus;
  static const char* const JoinIn;
  static const char* const GRPlayerWinning;
  static const char* const NoLimit;
  static const char* const Spectating;
  static const char* const KillingInAction;
  static const char* const ServerMesagge;
  static const char* const OpenChatStart;
  static const char* const NoOneWonName;
  static const char* const AFKWarning;
  static const char* const FinalOneMatch;
  static const char* const FinalRounds;
  static const char* const FinalWinner;
  static const char* const NoRoomsCreated;
  static const char* const Spectators;
  static const char* const WaitingPlayers;
  static const char* const RespawnIn;
  static const char* const LoadingLocalContent;
  static const char* const ConnectingToGameServer;
  static const char* const DisconnectCause;
  static const char* const CaptureTheFlag;
  static const char* const ObtainedFlag;
  static const char* const CoverPointTime;
  static const char* const FireTypeAuto;
  static const char* const FireTypeSemi;
  static const char* const FireTypeSingle;
  // Valid indexes are 0 to 2. The size is part of the type, so a further option needs the 3 raised
  // here too.
  static const std::array<const char*, 3> AntiStropicOptions;
  static const char* const RoomsCreated;
  static const char* const PlayersOnline;
  static const char* const PlayersPlaying;
  static const char* const PlayersInLobby;
  static const char* const KickConfirmation;
  static const char* const KickFailed;
  static const char* const VoteBy;
  static const char* const KickQuestion;
  static const char* const YouVote;
  static const char* const Kills;
  static const char* const Deaths;
  static const char* const Score;
  static const char* const TimePlayed;
  static const char* const WinMatch;
  static const char* const TotalScore;
  // Valid indexes are 0 to 88. Keep the count equal to the number of names supplied: with fewer
  // names the last entries would be null pointers, and a random pick could land on one.
  static const std::array<const char*, 89> RandomNames;
};
