#include "Design/Symbols.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cmath>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace quillmar::Symbols {
namespace {

const QString kFontPath =
    u"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"_s;

// The one table from symbol names to Material Icons code points (glyph name in the comment).
const std::vector<std::pair<QString, char32_t>>& table() {
    static const std::vector<std::pair<QString, char32_t>> t{
        {u"square.grid.2x2.fill"_s, 0xe871},                                         // dashboard
        {u"tray.full"_s, 0xe156},                                                    // inbox
        {u"tray.full.fill"_s, 0xe156},                                               // inbox
        {u"tray.and.arrow.down.fill"_s, 0xe168},                                     // move_to_inbox
        {u"video.slash"_s, 0xe04c},                                                  // videocam_off
        {u"video.fill"_s, 0xe04b},                                                   // videocam
        {u"calendar.badge.plus"_s, 0xe878},                                          // event
        {u"calendar.badge.exclamationmark"_s, 0xe615},                               // event_busy
        {u"hourglass"_s, 0xe88b},                                                    // hourglass_empty
        {u"lock.doc"_s, 0xe897},                                                     // lock
        {u"hand.draw"_s, 0xe925},                                                    // pan_tool
        {u"pip.exit"_s, 0xe89e},                                                     // open_in_new
        {u"arrow.left.and.right.righttriangle.left.righttriangle.right"_s, 0xe3e8},  // flip
        {u"rectangle"_s, 0xe3c3},                                                    // crop_landscape
        {u"gauge.with.dots.needle.67percent"_s, 0xe9e4},                             // speed
        {u"angle"_s, 0xe86b},                                                        // change_history
        {u"app.dashed"_s, 0xe3c2},                                                   // crop_free
        {u"arrow.uturn.backward.square"_s, 0xe166},                                  // undo
        {u"asterisk"_s, 0xe885},                                                     // grade
        {u"barometer"_s, 0xe9e4},                                                    // speed
        {u"cup.and.saucer.fill"_s, 0xefef},                                          // coffee
        {u"display.trianglebadge.exclamationmark"_s, 0xe002},                        // warning
        {u"doc.on.clipboard"_s, 0xe14f},                                             // content_paste
        {u"drop"_s, 0xe91c},                                                         // opacity
        {u"equal"_s, 0xe25d},                                                        // drag_handle
        {u"externaldrive.badge.timemachine"_s, 0xe864},                              // backup
        {u"face.smiling"_s, 0xe24e},                                                 // insert_emoticon
        {u"filemenu.and.selection"_s, 0xe5d2},                                       // menu
        {u"gauge.with.needle"_s, 0xe9e4},                                            // speed
        {u"menubar.extras"_s, 0xe069},                                               // web_asset
        {u"powerplug"_s, 0xe63c},                                                    // power
        {u"questionmark.folder"_s, 0xe2c7},                                          // folder
        {u"ruler"_s, 0xe41c},                                                        // straighten
        {u"scalemass"_s, 0xeb43},                                                    // fitness_center
        {u"sun.min"_s, 0xe1ad},                                                      // brightness_low
        {u"terminal"_s, 0xe86f},                                                     // code
        {u"textformat.size.larger"_s, 0xe245},                                       // format_size
        {u"textformat.size.smaller"_s, 0xe262},                                      // text_fields
        {u"gauge.with.dots.needle.33percent"_s, 0xe9e4},                             // speed
        {u"cup.and.heat.waves"_s, 0xe541},                                           // local_cafe
        {u"cup.and.heat.waves.fill"_s, 0xe541},                                      // local_cafe
        {u"cup.and.saucer"_s, 0xefef},                                               // coffee
        {u"switch.2"_s, 0xe9f6},                                                     // toggle_on
        {u"speaker"_s, 0xe32d},                                                      // speaker
        {u"speaker.fill"_s, 0xe04e},                                                 // volume_mute
        {u"speaker.wave.1.fill"_s, 0xe04d},                                          // volume_down
        {u"speaker.wave.2"_s, 0xe050},                                               // volume_up
        {u"speaker.wave.2.fill"_s, 0xe050},                                          // volume_up
        {u"speaker.wave.3.fill"_s, 0xe050},                                          // volume_up
        {u"speaker.slash"_s, 0xe04f},                                                // volume_off
        {u"speaker.slash.fill"_s, 0xe04f},                                           // volume_off
        {u"timer"_s, 0xe425},                                                        // timer
        {u"rectangle.split.2x1"_s, 0xe949},                                          // vertical_split
        {u"arrow.uturn.backward"_s, 0xe166},                                         // undo
        {u"rectangle.lefthalf.filled"_s, 0xe949},                                    // vertical_split
        {u"rectangle.righthalf.filled"_s, 0xe949},                                   // vertical_split
        {u"rectangle.tophalf.filled"_s, 0xe947},                                     // horizontal_split
        {u"rectangle.bottomhalf.filled"_s, 0xe947},                                  // horizontal_split
        {u"rectangle.inset.topleft.filled"_s, 0xf1e2},                               // north_west
        {u"rectangle.inset.topright.filled"_s, 0xf1e1},                              // north_east
        {u"rectangle.inset.bottomleft.filled"_s, 0xf1e5},                            // south_west
        {u"rectangle.inset.bottomright.filled"_s, 0xf1e4},                           // south_east
        {u"rectangle.inset.filled"_s, 0xe5d0},                                       // fullscreen
        {u"rectangle.center.inset.filled"_s, 0xe3b4},                                // center_focus_strong
        {u"rectangle.leadingthird.inset.filled"_s, 0xe8ec},                          // view_column
        {u"rectangle.trailingthird.inset.filled"_s, 0xe8ec},                         // view_column
        {u"rectangle.split.3x1"_s, 0xe8ec},                                          // view_column
        {u"rectangle.lefthalf.inset.filled.arrow.left"_s, 0xe5dc},                   // first_page
        {u"rectangle.righthalf.inset.filled.arrow.right"_s, 0xe5dd},                 // last_page
        {u"xmark.square.fill"_s, 0xf230},                                            // disabled_by_default
        {u"xmark.app"_s, 0xe0e9},                                                    // cancel_presentation
        {u"list.clipboard"_s, 0xe14f},                                               // content_paste
        {u"list.clipboard.fill"_s, 0xe14f},                                          // content_paste
        {u"link.badge.plus"_s, 0xe178},                                              // add_link
        {u"link"_s, 0xe157},                                                         // link
        {u"doc.plaintext"_s, 0xe873},                                                // description
        {u"eyedropper"_s, 0xe3b8},                                                   // colorize
        {u"text.viewfinder"_s, 0xe5fa},                                              // document_scanner
        {u"qrcode"_s, 0xef6b},                                                       // qr_code
        {u"note.text"_s, 0xf1fc},                                                    // sticky_note_2
        {u"network"_s, 0xeb2f},                                                      // lan
        {u"sparkles"_s, 0xe65f},                                                     // auto_awesome
        {u"sparkle"_s, 0xe3e4},                                                      // flare
        {u"trash"_s, 0xe92e},                                                        // delete_outline
        {u"trash.fill"_s, 0xe872},                                                   // delete
        {u"trash.square"_s, 0xe16c},                                                 // delete_sweep
        {u"arrow.triangle.swap"_s, 0xe8d4},                                          // swap_horiz
        {u"arrow.up.arrow.down"_s, 0xe8d5},                                          // swap_vert
        {u"chart.bar.xaxis"_s, 0xe26b},                                              // bar_chart
        {u"chart.bar"_s, 0xe26b},                                                    // bar_chart
        {u"film.stack"_s, 0xe02c},                                                   // movie
        {u"signature"_s, 0xe155},                                                    // gesture
        {u"slider.horizontal.3"_s, 0xe429},                                          // tune
        {u"circle.lefthalf.filled"_s, 0xe3ab},                                       // brightness_6
        {u"playpause.fill"_s, 0xe037},                                               // play_arrow
        {u"mug"_s, 0xf1f3},                                                          // sports_bar
        {u"text.cursor"_s, 0xe262},                                                  // text_fields
        {u"text.insert"_s, 0xe890},                                                  // input
        {u"hand.raised"_s, 0xe764},                                                  // back_hand
        {u"hand.raised.fill"_s, 0xe764},                                             // back_hand
        {u"hand.raised.square"_s, 0xe925},                                           // pan_tool
        {u"computermouse"_s, 0xe323},                                                // mouse
        {u"rectangle.topthird.inset.filled"_s, 0xe069},                              // web_asset
        {u"web.camera"_s, 0xe04b},                                                   // videocam
        {u"camera.viewfinder"_s, 0xe3c2},                                            // crop_free
        {u"record.circle"_s, 0xe837},                                                // radio_button_checked
        {u"photo.stack"_s, 0xe43c},                                                  // burst_mode
        {u"gif.square"_s, 0xe7a3},                                                   // gif_box
        {u"doc.text.image"_s, 0xf1c6},                                               // text_snippet
        {u"photo"_s, 0xe3f4},                                                        // image
        {u"magnifyingglass"_s, 0xe8b6},                                              // search
        {u"magnifyingglass.circle"_s, 0xe8a0},                                       // pageview
        {u"square.grid.3x3"_s, 0xe5c3},                                              // apps
        {u"square.grid.2x2"_s, 0xe9b0},                                              // grid_view
        {u"circle.grid.cross"_s, 0xe074},                                            // control_camera
        {u"slider.vertical.3"_s, 0xe429},                                            // tune
        {u"mic"_s, 0xe02a},                                                          // mic_none
        {u"mic.fill"_s, 0xe029},                                                     // mic
        {u"mic.slash"_s, 0xe02b},                                                    // mic_off
        {u"mic.slash.fill"_s, 0xe02b},                                               // mic_off
        {u"headphones"_s, 0xf01f},                                                   // headphones
        {u"beats.headphones"_s, 0xf01f},                                             // headphones
        {u"airpods.pro"_s, 0xf003},                                                  // earbuds
        {u"airpods.max"_s, 0xe310},                                                  // headset
        {u"airplay.audio"_s, 0xe055},                                                // airplay
        {u"music.note"_s, 0xe405},                                                   // music_note
        {u"rectangle.on.rectangle"_s, 0xe3e0},                                       // filter_none
        {u"dock.rectangle"_s, 0xe06c},                                               // call_to_action
        {u"cursorarrow.click"_s, 0xe762},                                            // ads_click
        {u"arrow.up.left.and.arrow.down.right"_s, 0xf1ce},                           // open_in_full
        {u"rectangle.split.2x2"_s, 0xe9b0},                                          // grid_view
        {u"square.stack.3d.down.right"_s, 0xe53b},                                   // layers
        {u"xmark.square"_s, 0xf230},                                                 // disabled_by_default
        {u"scroll"_s, 0xeb51},                                                       // swipe_vertical
        {u"line.3.horizontal"_s, 0xe5d2},                                            // menu
        {u"cursorarrow.motionlines"_s, 0xe569},                                      // near_me
        {u"cursorarrow.rays"_s, 0xef52},                                             // highlight_alt
        {u"arrow.left.and.right"_s, 0xe8d4},                                         // swap_horiz
        {u"arrowshape.turn.up.backward"_s, 0xe15e},                                  // reply
        {u"button.programmable"_s, 0xf1c1},                                          // smart_button
        {u"hand.tap"_s, 0xe913},                                                     // touch_app
        {u"cursorarrow.click.badge.clock"_s, 0xea5d},                                // more_time
        {u"keyboard.badge.ellipsis"_s, 0xf028},                                      // keyboard_alt
        {u"capslock"_s, 0xe318},                                                     // keyboard_capslock
        {u"keyboard"_s, 0xe312},                                                     // keyboard
        {u"accessibility"_s, 0xe84e},                                                // accessibility
        {u"lock.shield"_s, 0xe32a},                                                  // security
        {u"exclamationmark.circle.fill"_s, 0xe000},                                  // error
        {u"flame"_s, 0xe80e},                                                        // whatshot
        {u"paintpalette"_s, 0xe40a},                                                 // palette
        {u"command"_s, 0xe312},                                                      // keyboard
        {u"sun.max"_s, 0xe518},                                                      // light_mode
        {u"sun.max.fill"_s, 0xe1ac},                                                 // brightness_high
        {u"sun.horizon"_s, 0xe1c6},                                                  // wb_twilight
        {u"moon.fill"_s, 0xe51c},                                                    // dark_mode
        {u"antenna.radiowaves.left.and.right"_s, 0xe8bf},                            // settings_input_antenna
        {u"speedometer"_s, 0xe640},                                                  // network_check
        {u"tray"_s, 0xe156},                                                         // inbox
        {u"tray.and.arrow.down"_s, 0xe168},                                          // move_to_inbox
        {u"folder"_s, 0xe2c8},                                                       // folder_open
        {u"folder.fill"_s, 0xe2c7},                                                  // folder
        {u"externaldrive.badge.plus"_s, 0xe65c},                                     // add_to_drive
        {u"externaldrive.badge.checkmark"_s, 0xe1db},                                // storage
        {u"externaldrive"_s, 0xe1db},                                                // storage
        {u"internaldrive"_s, 0xe1db},                                                // storage
        {u"arrow.down.app"_s, 0xe8d7},                                               // system_update_alt
        {u"arrow.down.app.fill"_s, 0xe884},                                          // get_app
        {u"bag"_s, 0xf1cc},                                                          // shopping_bag
        {u"checkmark.seal"_s, 0xef76},                                               // verified
        {u"arrow.right"_s, 0xe5c8},                                                  // arrow_forward
        {u"circle"_s, 0xe836},                                                       // radio_button_unchecked
        {u"bubbles.and.sparkles"_s, 0xf0ff},                                         // cleaning_services
        {u"macwindow.on.rectangle"_s, 0xe883},                                       // flip_to_front
        {u"macwindow"_s, 0xe069},                                                    // web_asset
        {u"app.badge"_s, 0xef40},                                                    // app_registration
        {u"exclamationmark.triangle"_s, 0xf083},                                     // warning_amber
        {u"exclamationmark.triangle.fill"_s, 0xe002},                                // warning
        {u"wrench.and.screwdriver"_s, 0xf10b},                                       // handyman
        {u"wrench.and.screwdriver.fill"_s, 0xf10b},                                  // handyman
        {u"waveform.path.ecg"_s, 0xeaa2},                                            // monitor_heart
        {u"waveform"_s, 0xe1b8},                                                     // graphic_eq
        {u"waveform.badge.exclamationmark"_s, 0xf083},                               // warning_amber
        {u"play.fill"_s, 0xe037},                                                    // play_arrow
        {u"pause.fill"_s, 0xe034},                                                   // pause
        {u"play"_s, 0xe037},                                                         // play_arrow
        {u"pause"_s, 0xe034},                                                        // pause
        {u"xmark.circle"_s, 0xe5c9},                                                 // cancel
        {u"film"_s, 0xe02c},                                                         // movie
        {u"photo.on.rectangle"_s, 0xe413},                                           // photo_library
        {u"doc.badge.ellipsis"_s, 0xe873},                                           // description
        {u"externaldrive.badge.exclamationmark"_s, 0xe1db},                          // storage
        {u"forward.fill"_s, 0xe01f},                                                 // fast_forward
        {u"backward.fill"_s, 0xe020},                                                // fast_rewind
        {u"stop.fill"_s, 0xe047},                                                    // stop
        {u"stop.circle"_s, 0xef71},                                                  // stop_circle
        {u"checkmark"_s, 0xe5ca},                                                    // check
        {u"checkmark.circle"_s, 0xe92d},                                             // check_circle_outline
        {u"checkmark.circle.fill"_s, 0xe86c},                                        // check_circle
        {u"xmark"_s, 0xe5cd},                                                        // close
        {u"xmark.circle.fill"_s, 0xe5c9},                                            // cancel
        {u"xmark.circle"_s, 0xe5c9},                                                 // cancel
        {u"rectangle.dashed.badge.record"_s, 0xe062},                                // fiber_smart_record
        {u"menubar.rectangle"_s, 0xe069},                                            // web_asset
        {u"menubar.dock.rectangle"_s, 0xe071},                                       // video_label
        {u"lock.fill"_s, 0xe897},                                                    // lock
        {u"lock"_s, 0xe899},                                                         // lock_outline
        {u"house.fill"_s, 0xe88a},                                                   // home
        {u"house"_s, 0xe88a},                                                        // home
        {u"eye"_s, 0xe8f4},                                                          // visibility
        {u"eye.slash"_s, 0xe8f5},                                                    // visibility_off
        {u"chevron.up.chevron.down"_s, 0xe5d7},                                      // unfold_more
        {u"chevron.right"_s, 0xe5cc},                                                // chevron_right
        {u"chevron.left"_s, 0xe5cb},                                                 // chevron_left
        {u"chevron.backward"_s, 0xe5cb},                                             // chevron_left
        {u"minus.circle.fill"_s, 0xe15c},                                            // remove_circle
        {u"heart"_s, 0xe87d},                                                        // favorite
        {u"bookmark"_s, 0xe866},                                                     // bookmark
        {u"briefcase"_s, 0xe8f9},                                                    // work
        {u"message"_s, 0xe0c9},                                                      // chat
        {u"phone"_s, 0xe0cd},                                                        // phone
        {u"video"_s, 0xe04b},                                                        // videocam
        {u"play.circle"_s, 0xe038},                                                  // play_circle_filled
        {u"doc.text"_s, 0xe873},                                                     // description
        {u"arrow.uturn.forward"_s, 0xe15a},                                          // redo
        {u"chevron.down"_s, 0xe5cf},                                                 // expand_more
        {u"chevron.up"_s, 0xe5ce},                                                   // expand_less
        {u"cable.connector"_s, 0xefe6},                                              // cable
        {u"battery.0percent"_s, 0xebdc},                                             // battery_0_bar
        {u"battery.25percent"_s, 0xebe0},                                            // battery_2_bar
        {u"battery.50percent"_s, 0xebe2},                                            // battery_4_bar
        {u"battery.75percent"_s, 0xebd4},                                            // battery_5_bar
        {u"battery.100percent"_s, 0xe1a4},                                           // battery_full
        {u"battery.100percent.bolt"_s, 0xe1a3},                                      // battery_charging_full
        {u"arrow.up"_s, 0xe5d8},                                                     // arrow_upward
        {u"arrow.down"_s, 0xe5db},                                                   // arrow_downward
        {u"arrow.clockwise"_s, 0xe5d5},                                              // refresh
        {u"arrow.counterclockwise"_s, 0xe042},                                       // replay
        {u"gearshape"_s, 0xe8b8},                                                    // settings
        {u"gearshape.fill"_s, 0xe8b8},                                               // settings
        {u"power"_s, 0xe8ac},                                                        // power_settings_new
        {u"plus"_s, 0xe145},                                                         // add
        {u"minus"_s, 0xe15b},                                                        // remove
        {u"plus.circle"_s, 0xe148},                                                  // add_circle_outline
        {u"minus.circle"_s, 0xe15d},                                                 // remove_circle_outline
        {u"minus.square"_s, 0xe909},                                                 // minus in a box
        {u"plus.circle.fill"_s, 0xe147},                                             // add_circle
        {u"ellipsis"_s, 0xe5d3},                                                     // more_horiz
        {u"ellipsis.circle"_s, 0xe5d3},                                              // more_horiz
        {u"info.circle"_s, 0xe88f},                                                  // info_outline
        {u"info.circle.fill"_s, 0xe88e},                                             // info
        {u"questionmark.circle"_s, 0xe8fd},                                          // help_outline
        {u"questionmark.circle.fill"_s, 0xe887},                                     // help
        {u"bell"_s, 0xe7f5},                                                         // notifications_none
        {u"bell.fill"_s, 0xe7f4},                                                    // notifications
        {u"bell.slash"_s, 0xe7f6},                                                   // notifications_off
        {u"star"_s, 0xe83a},                                                         // star_border
        {u"star.fill"_s, 0xe838},                                                    // star
        {u"pin.slash"_s, 0xe14c},                                                    // clear
        {u"clipboard"_s, 0xe14f},                                                    // content_paste
        {u"text.alignleft"_s, 0xe236},                                               // format_align_left
        {u"chevron.left.forwardslash.chevron.right"_s, 0xe86f},                      // code
        {u"line.3.horizontal.decrease"_s, 0xe152},                                   // filter_list
        {u"pin"_s, 0xf10d},                                                          // push_pin
        {u"pin.fill"_s, 0xf10d},                                                     // push_pin
        {u"bold"_s, 0xe238},                                                         // format_bold
        {u"italic"_s, 0xe23f},                                                       // format_italic
        {u"checklist"_s, 0xe065},                                                    // playlist_add_check
        {u"textformat.size"_s, 0xe245},                                              // format_size
        {u"textformat"_s, 0xe165},                                                   // text_format
        {u"strikethrough"_s, 0xe257},                                                // format_strikethrough
        {u"list.bullet"_s, 0xe241},                                                  // format_list_bulleted
        {u"list.number"_s, 0xe242},                                                  // format_list_numbered
        {u"text.quote"_s, 0xe244},                                                   // format_quote
        {u"square.and.pencil"_s, 0xe3c9},                                            // edit
        {u"pencil"_s, 0xe150},                                                       // create
        {u"pencil.tip"_s, 0xe3c9},                                                   // edit
        {u"pencil.tip.crop.circle"_s, 0xe3c9},                                       // edit
        {u"arrow.down.doc"_s, 0xe2c4},                                               // file_download
        {u"photo.on.rectangle.angled"_s, 0xe413},                                    // photo_library
        {u"scissors"_s, 0xe14e},                                                     // content_cut
        {u"tortoise"_s, 0xe068},                                                     // slow_motion_video
        {u"arrow.up.and.down.text.horizontal"_s, 0xe8d5},                            // swap_vert
        {u"1.magnifyingglass"_s, 0xe56b},                                            // zoom_out_map
        {u"arrow.down.circle"_s, 0xe5db},                                            // arrow_downward
        {u"envelope"_s, 0xe0be},                                                     // email
        {u"arrow.up.forward.app"_s, 0xe89e},                                         // open_in_new
        {u"number"_s, 0xe9ef},                                                       // tag
        {u"doc.richtext"_s, 0xe873},                                                 // description
        {u"doc.on.doc"_s, 0xe14d},                                                   // content_copy
        {u"doc"_s, 0xe24d},                                                          // insert_drive_file
        {u"doc.fill"_s, 0xe24d},                                                     // insert_drive_file
        {u"square.and.arrow.up"_s, 0xe6b8},                                          // ios_share
        {u"square.and.arrow.down"_s, 0xe2c4},                                        // file_download
        {u"cpu"_s, 0xe322},                                                          // memory
        {u"memorychip"_s, 0xe30d},                                                   // developer_board
        {u"thermometer"_s, 0xf076},                                                  // thermostat
        {u"bolt.fill"_s, 0xea0b},                                                    // bolt
        {u"wifi"_s, 0xe63e},                                                         // wifi
        {u"display"_s, 0xef5b},                                                      // monitor
        {u"desktopcomputer"_s, 0xe30c},                                              // desktop_windows
        {u"clock"_s, 0xe8b5},                                                        // schedule
        {u"clock.arrow.circlepath"_s, 0xe889},                                       // history
        {u"calendar"_s, 0xe935},                                                     // calendar_today
        {u"calendar.badge.clock"_s, 0xe916},                                         // date_range
        {u"calendar.badge.checkmark"_s, 0xe614},                                     // event_available
        {u"paperplane"_s, 0xe163},                                                   // send
        {u"phone.bubble"_s, 0xe61d},                                                 // phone_in_talk
        {u"shippingbox"_s, 0xe1a1},                                                  // inventory_2
        {u"archivebox"_s, 0xe149},                                                   // archive
        {u"doc.text.magnifyingglass"_s, 0xe880},                                     // find_in_page
        {u"globe"_s, 0xe894},                                                        // language
        {u"person"_s, 0xe7fd},                                                       // person
        {u"bluetooth"_s, 0xe1a7},                                                    // bluetooth
        {u"cube"_s, 0xe9fe},                                                         // view_in_ar
        {u"magicmouse"_s, 0xe323},                                                   // mouse
        {u"rectangle.and.hand.point.up.left"_s, 0xe913},                             // touch_app
        {u"airpods"_s, 0xe310},                                                      // headphones
        {u"hifispeaker"_s, 0xe32d},                                                  // speaker
        {u"gamecontroller"_s, 0xea28},                                               // sports_esports
        {u"applepencil"_s, 0xe3c9},                                                  // edit
        {u"dot.radiowaves.left.and.right"_s, 0xe51e},                                // sensors
        {u"bolt"_s, 0xea0b},                                                         // bolt
        {u"leaf"_s, 0xea35},                                                         // eco
        {u"thermometer.medium"_s, 0xe1ff},                                           // device_thermostat
        {u"fan.slash"_s, 0xec17},                                                    // mode_fan_off
        {u"wifi.slash"_s, 0xe648},                                                   // signal_wifi_off
        {u"cable.connector.horizontal"_s, 0xe8be},                                   // settings_ethernet
        {u"bolt.horizontal"_s, 0xe3e7},                                              // flash_on
        {u"personalhotspot"_s, 0xe1e2},                                              // wifi_tethering
        {u"arrow.left.arrow.right"_s, 0xe8d4},                                       // swap_horiz
        {u"sun.min.fill"_s, 0xe1ad},                                                 // brightness_low
        {u"sun.max.trianglebadge.exclamationmark.fill"_s, 0xe3ac},                   // brightness_7
        {u"laptopcomputer"_s, 0xe31e},                                               // laptop
        {u"tv"_s, 0xe333},                                                           // tv
        {u"sparkles.tv"_s, 0xe639},                                                  // live_tv
        {u"light.min"_s, 0xe90f},                                                    // lightbulb_outline
        {u"light.max"_s, 0xe0f0},                                                    // lightbulb
        {u"app"_s, 0xe069},                                                          // web_asset
        {u"moon"_s, 0xf03d},                                                         // nightlight
        {u"eject"_s, 0xe8fb},                                                        // eject
        {u"safari"_s, 0xe87a},                                                       // explore
        {u"mic.badge.xmark"_s, 0xe02b},                                              // mic_off
        {u"square.dashed"_s, 0xe3c6},                                                // crop_square
        {u"curlybraces"_s, 0xead3},                                                  // data_object
        {u"airplane"_s, 0xe539},                                                     // flight
        // The capture selector's modes and option chips.
        {u"rectangle.dashed"_s, 0xe3c2},                             // crop_free
        {u"cursorarrow"_s, 0xe323},                                  // mouse
        {u"snowflake"_s, 0xeb3b},                                    // ac_unit
        {u"plus.magnifyingglass"_s, 0xe8ff},                         // zoom_in
        {u"square.on.square.squareshape.controlhandles"_s, 0xe3e0},  // filter_none
        {u"cursorarrow.click.2"_s, 0xe762},                          // ads_click
        {u"camera.fill"_s, 0xe412},                                  // photo_camera
        // The annotation editor's tools, menus and bars.
        {u"arrow.up.right"_s, 0xf1e1},                   // north_east
        {u"line.diagonal"_s, 0xf108},                    // horizontal_rule
        {u"scribble"_s, 0xe155},                         // gesture
        {u"highlighter"_s, 0xe25f},                      // highlight
        {u"1.circle"_s, 0xe400},                         // looks_one
        {u"drop.halffull"_s, 0xe3a5},                    // blur_on
        {u"checkerboard.rectangle"_s, 0xe3ec},           // grid_on
        {u"crop"_s, 0xe3be},                             // crop
        {u"character.cursor.ibeam"_s, 0xe745},           // edit_note
        {u"plus.square.on.square"_s, 0xe02e},            // library_add
        {u"square.3.layers.3d.top.filled"_s, 0xe883},    // flip_to_front
        {u"square.and.arrow.down.on.square"_s, 0xeb60},  // save_as
        {u"square"_s, 0xe835},                           // check_box_outline_blank
        {u"square.fill"_s, 0xe047},                      // stop
        {u"photo.badge.exclamationmark"_s, 0xe3ad},      // broken_image
        {u"photo.badge.checkmark"_s, 0xe9b7},            // library_add_check
        // The input settings: mouse actions, statuses and notices.
        {u"arrow.left"_s, 0xe5c4},                  // arrow_back
        {u"arrow.left.square"_s, 0xe5c4},           // arrow_back
        {u"arrow.right.square"_s, 0xe5c8},          // arrow_forward
        {u"arrowshape.turn.up.forward"_s, 0xe154},  // forward
        {u"chevron.forward"_s, 0xe5cc},             // chevron_right
        {u"exclamationmark.circle"_s, 0xe001},      // error_outline
        {u"pause.circle"_s, 0xe036},                // pause_circle_outline
        {u"rectangle.3.group"_s, 0xe8f0},           // view_module
    };
    return t;
}

// A fan of four swept blades round an open hub, on the font's 24-unit grid
// (the font has only the crossed-out fan).
QPainterPath fanDrawing() {
    QPainterPath blade;
    blade.moveTo(0, 0);
    blade.cubicTo(-3.2, -1.2, -4.6, -6.4, -1.6, -9.2);
    blade.cubicTo(1.2, -11.6, 6.2, -9.6, 4.6, -5.6);
    blade.cubicTo(3.8, -3.6, 2.0, -2.2, 0, 0);
    blade.closeSubpath();
    QPainterPath fan;
    for (int quarter = 0; quarter < 4; ++quarter)
        fan = fan.united(QTransform().rotate(90.0 * quarter).map(blade));
    QPainterPath hub;
    hub.addEllipse(QPointF(0, 0), 1.5, 1.5);
    return fan.subtracted(hub).translated(12, 12);
}

// Symbols the font lacks, drawn as paths on its 24-unit grid and tinted like its glyphs.
const QHash<QString, QPainterPath>& drawings() {
    static const QHash<QString, QPainterPath> d{{u"fan"_s, fanDrawing()}};
    return d;
}

const QHash<QString, char32_t>& index() {
    static const QHash<QString, char32_t> h = [] {
        QHash<QString, char32_t> out;
        for (const auto& [name, cp] : table()) out.insert(name, cp);
        return out;
    }();
    return h;
}

struct FontState {
    bool loaded = false;
    QString family;
};

FontState& fontState() {
    static FontState state;
    return state;
}

void loadFont(const QString& path) {
    FontState& s = fontState();
    s.loaded = true;
    s.family.clear();
    if (!QFile::exists(path)) return;
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) return;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) s.family = families.first();
}

const FontState& ensureFont() {
    if (!fontState().loaded) loadFont(kFontPath);
    return fontState();
}

// A dashed rounded square: says "a symbol belongs here" without pretending to be one.
void paintMissingSymbol(QPainter& p, const QRectF& rect, const QColor& color, double pointSize) {
    const double side = pointSize * 0.9;
    QRectF box(0, 0, side, side);
    box.moveCenter(rect.center());
    QPen pen(color, std::max(1.0, side / 11.0));
    pen.setStyle(Qt::CustomDashLine);
    pen.setDashPattern({2.0, 1.6});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(pen.widthF() / 2, pen.widthF() / 2, -pen.widthF() / 2, -pen.widthF() / 2),
                      side * 0.22, side * 0.22);
}

QStringList& missingSlot() {
    static QStringList names;
    return names;
}

}  // namespace

QStringList missingNames() { return missingSlot(); }

void clearMissingNames() { missingSlot().clear(); }

QStringList names() {
    QStringList out;
    for (const auto& entry : table()) out << entry.first;
    for (auto it = drawings().cbegin(); it != drawings().cend(); ++it) out << it.key();
    return out;
}

bool has(const QString& name) { return index().contains(name) || drawings().contains(name); }

std::optional<char32_t> codepoint(const QString& name) {
    auto it = index().constFind(name);
    if (it == index().cend()) return std::nullopt;
    return it.value();
}

bool fontAvailable() { return !ensureFont().family.isEmpty(); }
QString fontFamily() { return ensureFont().family; }

QFont font(double pointSize) {
    QFont f(ensureFont().family);
    // The glyphs fill about 20 of 24 units of the em; a text symbol of a given
    // size is about as tall as the text's em, so scale up slightly.
    f.setPixelSize(std::max(1, qRound(pointSize * 1.2)));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color,
           double pointSize) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (const auto drawing = drawings().constFind(name); drawing != drawings().cend()) {
        // The same size as a glyph of the font at this point size: the grid is its em.
        const double scale = std::max(1, qRound(pointSize * 1.2)) / 24.0;
        const QPainterPath path = QTransform::fromScale(scale, scale).map(*drawing);
        painter.fillPath(path.translated(rect.center() - path.boundingRect().center()), color);
        painter.restore();
        return;
    }
    const auto cp = codepoint(name);
    if (!cp || !fontAvailable()) {
        if (!cp && !name.isEmpty() && !missingSlot().contains(name)) {
            missingSlot() << name;
            qWarning("No glyph for the symbol \"%s\"", qPrintable(name));
        }
        paintMissingSymbol(painter, rect, color, pointSize);
        painter.restore();
        return;
    }
    const QString glyph = QString::fromUcs4(&*cp, 1);
    const QFont f = font(pointSize);
    painter.setFont(f);
    painter.setPen(color);
    // Centre the glyph's ink, not its advance box, in the rect. The ink is the outline's own
    // bounds: the metrics' tight box of an icon glyph can sit a few pixels off its outline.
    static QHash<QString, QRectF> s_inks;
    const QString key = f.key() + u'|' + glyph;
    auto found = s_inks.constFind(key);
    if (found == s_inks.cend()) {
        QPainterPath outline;
        outline.addText(QPointF(), f, glyph);
        found = s_inks.insert(key, outline.boundingRect());
    }
    const QRectF ink = *found;
    QPointF origin(rect.center().x() - ink.center().x(), rect.center().y() - ink.center().y());
    // The ink's edge on a whole device pixel: ink between two pixels is smeared over both, and
    // thin dots and strokes turn pale.
    if (const QTransform t = painter.deviceTransform(); t.type() <= QTransform::TxScale) {
        const QPointF edge = t.map(origin + ink.topLeft());
        origin = t.inverted().map(QPointF(std::round(edge.x()), std::round(edge.y()))) - ink.topLeft();
    }
    painter.drawText(origin, glyph);
    painter.restore();
}

QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, size, size), name, color, size / 1.2);
    return pm;
}

QIcon icon(const QString& name, int size, const QColor& color) {
    QIcon i;
    for (qreal dpr : {1.0, 2.0}) {
        i.addPixmap(pixmap(name, size, color, dpr), QIcon::Normal);
        QColor faded = color;
        faded.setAlphaF(color.alphaF() * 0.45);
        i.addPixmap(pixmap(name, size, faded, dpr), QIcon::Disabled);
    }
    return i;
}

void reloadFontForTesting(const QString& path) { loadFont(path); }

}  // namespace quillmar::Symbols
