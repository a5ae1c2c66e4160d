/*
 * Defines the fixed English texts of the game: mode names, match and kill messages, lobby status
 * lines and a pool of player names. Each is a pointer to a string literal, so it stays valid for
 * the whole run and must not be freed or written to. Numbered placeholders such as {0} mark where
 * a caller's values go, and some texts carry markup tags for size, colour or bold. When editing
 * one, keep the placeholder numbers and the closing tags, because the callers' argument order
 * depends on the former and the styling on the latter.
 */
#include "game/definitions/game_texts.hpp"

// Constant-initialised: ready before any other static initialiser could read them.
const char* const qv_GameTexts::Players = "Players";
const char* const qv_GameTexts::TDM = "Team Death Match";
const char* const qv_GameTexts::FFA = "Free For All";
const char* const qv_GameTexts::CTF = "Capture The Flag";
const char* const qv_GameTexts::SND = "Search And Destroy";
const char* const qv_GameTexts::CP = "Cover Point";
const char* const qv_GameTexts::GR = "Gun Race";
const char* const qv_GameTexts::LSM = "Last Man Standing";
const char* const qv_GameTexts::PickUpMedicalKit = "Pick up medical kit";
const char* const qv_GameTexts::PickUpAmmoKit = "Pick up Ammo";
// The colour tags enclose only the placeholder, so the inserted name is coloured and the rest
// keeps the label's own colour. The key is written into the text and does not follow a changed key
// binding.
const char* const qv_GameTexts::PickUpWeapon = "Press [E] for pick up <color=#70ABFF>{0}</color>";
const char* const qv_GameTexts::PickUpWeaponEquipped = "<color=#70ABFF>{0}</color> is already equipped.";
// The line break is part of the text, so the label needs room for two lines.
const char* const qv_GameTexts::PlayerStart = "MVP:\n<size=14><color=black>{0}</color></size>";
const char* const qv_GameTexts::Killed = "Killed";
const char* const qv_GameTexts::HeadShot = "HeadShot!";
const char* const qv_GameTexts::JoinedInMatch = "Joined the match";
const char* const qv_GameTexts::LeftOfMatch = "Left the match";
const char* const qv_GameTexts::CommittedSuicide = "Has committed suicide";
const char* const qv_GameTexts::DeathByFall = "Death by Fall";
const char* const qv_GameTexts::KilledEnemy = "Killed Enemy";
const char* const qv_GameTexts::HeatShotBonus = "HeadShot Bonus";
// The trailing space separates this from a word joined on after it; trimming it would run the two
// together.
const char* const qv_GameTexts::JoinIn = "Join in ";
// Takes three values, the last two parted by a slash: "Ann", 4 and 12 give "Ann | 4/12" on the
// second line.
const char* const qv_GameTexts::GRPlayerWinning =
    "PLAYER WINNING:\n<size=10><color=black>{0} | {1}/{2}</color></size>";
const char* const qv_GameTexts::NoLimit = "No Limit";
const char* const qv_GameTexts::Spectating = "Spectating";
const char* const qv_GameTexts::KillingInAction = "KILLED IN ACTION";
const char* const qv_GameTexts::ServerMesagge = "[Server]";
// Spells out the "[Server]" prefix itself instead of using ServerMesagge, so a change to the
// prefix has to be made in both.
const char* const qv_GameTexts::OpenChatStart = "[Server]: Press 'T' or 'Y' for open chat box";
const char* const qv_GameTexts::NoOneWonName = "No One";
const char* const qv_GameTexts::AFKWarning = "You are AFK, you will be kicked in: {0}";
const char* const qv_GameTexts::FinalOneMatch = "Return to Lobby in";
const char* const qv_GameTexts::FinalRounds = "Next Round in";
const char* const qv_GameTexts::FinalWinner = "Won this round!";
const char* const qv_GameTexts::NoRoomsCreated = "THERE ARE NO ROOMS CREATED YET, CREATE ONE TO PLAY.";
const char* const qv_GameTexts::Spectators = "<b>{0}</b> SPECTATORS";
// Two values in a fixed order: 3 and 8 read "3 OF 8", and swapping them would still look plausible
// on screen.
const char* const qv_GameTexts::WaitingPlayers = "WAITING FOR PLAYERS <b>{0} OF {1}</b>";
const char* const qv_GameTexts::RespawnIn = "RESPAWN IN: {0}";
const char* const qv_GameTexts::LoadingLocalContent = "LOADING LOCAL GAME CONTENT...";
const char* const qv_GameTexts::ConnectingToGameServer = "CONNECTING YOU TO THE SERVER...";
// Three lines, of which only the first is enlarged; the cause is inserted at the end, so a long
// one lengthens the last line.
const char* const qv_GameTexts::DisconnectCause =
    "<size=25><b>SOWWIE!</b></size>\nUNABLE TO CONTACT THE SERVER.\nCAUSE: {0}";
const char* const qv_GameTexts::CaptureTheFlag = "captured the flag";
const char* const qv_GameTexts::ObtainedFlag = "got the {0} flag!";
const char* const qv_GameTexts::CoverPointTime = "COVER POINT IN: <b>{0}</b>";
const char* const qv_GameTexts::FireTypeAuto = "AUTO";
const char* const qv_GameTexts::FireTypeSemi = "SEMI";
const char* const qv_GameTexts::FireTypeSingle = "SINGLE";
// The position in this array is the option's number: 0 is "Disable", 1 "Enable" and 2 "Force
// Enable". Reordering the texts would change what a number displays.
const std::array<const char*, 3> qv_GameTexts::AntiStropicOptions = {"Disable", "Enable",
                                                                     "Force Enable"};
const char* const qv_GameTexts::RoomsCreated = "<b>ROOMS CREATED:</b> {0}";
const char* const qv_GameTexts::PlayersOnline = "<b>PLAYERS ONLINE:</b> {0}";
const char* const qv_GameTexts::PlayersPlaying = "<b>PLAYERS PLAYING:</b> {0}";
const char* const qv_GameTexts::PlayersInLobby = "<b>PLAYERS IN LOBBY:</b> {0}";
const char* const qv_GameTexts::KickConfirmation = "{0} HAS BEEN KICKED!";
const char* const qv_GameTexts::KickFailed = "{0} HAS NOT BEEN KICKED!";
const char* const qv_GameTexts::VoteBy = "VOTE BY: {0}";
// The quotes around the placeholder set the name off from the question, even when it contains
// spaces.
const char* const qv_GameTexts::KickQuestion = "KICK '{0}'?";
const char* const qv_GameTexts::YouVote = "YOU VOTE {0}";
const char* const qv_GameTexts::Kills = "Kills";
const char* const qv_GameTexts::Deaths = "Deaths";
const char* const qv_GameTexts::Score = "Score";
const char* const qv_GameTexts::TimePlayed = "Time Played";
// The plus sign is fixed text: 25 gives "+25", while a negative value would show both signs.
const char* const qv_GameTexts::WinMatch = "Win Match: +{0}";
const char* const qv_GameTexts::TotalScore = "Total Score";
// The size is part of the type and must change together with the list. Extra names fail to
// compile, but removing one without lowering 89 leaves a null pointer at the end, which a random
// pick could hit. Valid positions are 0 to 88.
const std::array<const char*, 89> qv_GameTexts::RandomNames = {
    "John",     "William",  "Michael", "Jason",    "Aaron",    "Angie",   "Benjamin", "Cody",
    "Dany",     "Gao",      "Jacob",   "Jeese",    "Katherin", "Lee",     "Massimo",  "Oliver",
    "Pride",    "Sarah",    "Thomas",  "Tuan",     "Johnson",  "Tavi",    "Patick",   "Derek",
    "Felix",    "Harry",    "Ian",     "Jani",     "Petroske", "Kyler",   "Marco",    "Rosa",
    "Santos",   "Astrid",   "Elvis",   "Mueller",  "Ryan",     "Komatsu", "Vladimir", "Yank",
    "Albert",   "Maxwell",  "Daria",   "Ethan",    "Jake",     "Holm",    "Tobiass",  "Karen",
    "David",    "Moly",     "Charlie", "Bruno",    "Dayanara", "Blanca",  "Juan",     "Jose",
    "Sthepen",  "Tim",      "Xuan",    "Alex",     "Jenskin",  "Boris",   "Morrison", "Blaga",
    "Umer",     "Eva",      "Grace",   "Park",     "Jesper",   "Kim",     "Karl",     "Knut",
    "Rusell",   "Elmer",    "Ricardo", "Bertha",   "Ferris",   "Mateo",   "Ronaldo",  "Amy",
    "Ariana",   "Marlene",  "Alfred",  "Andy",     "Calvin",   "Ron",     "Bill",     "Beau",
    "Mello"};
