; The menu disk's program: file 3 of the menu side, loaded at $D8DC so that
; it ends with the disk vectors at $DFFF.
;
; The BIOS loads the side's four files at boot: the two-byte choice at $0300,
; the game list at $6700, this program, and last a single byte $90 into
; $2000, which turns the NMI on while the BIOS is still busy with the disk.
; The BIOS sets $0100 to $C0 at reset, so that first NMI goes through the
; vector at $DFFA into `start`, in the middle of the BIOS's file loader. The
; menu never returns to it: it takes the machine over, shows the games, and
; when the player picks one it rewrites file 1 with the game's first sector
; through the BIOS's file write. That write is how the gadget learns the
; choice; the gadget then boots the game.
;
; The game list: one record per game, the game's first sector (high byte,
; then low byte), 0-30 ASCII bytes of title, $FF; a record whose first byte
; is $FF ends the list. The high byte of a sector is never $FF (sectors stay
; below 8,192); the low byte may be.
;
; RAM the menu writes: its zero page ($20-$7F), the stack page (with the
; BIOS's $0100/$0101), and its work area $0200-$07FF: the row buffer at
; $0200, the chosen sector at $0300 (the BIOS's VRAM buffer page, which the
; menu never reads back), and the table of game records at $0400-$07FF.
; Besides RAM it writes only the PPU's registers, the joypad strobe and the
; disk adapter's timer ($4022) and control ($4025) registers.

; PPU and joypad
PPUCTRL     = $2000
PPUMASK     = $2001
PPUSTATUS   = $2002
PPUSCROLL   = $2005
PPUADDR     = $2006
PPUDATA     = $2007
JOYPAD      = $4016

; The disk adapter
TIMER_CTRL  = $4022
DISK_CTRL   = $4025
DISK_STATUS = $4030

; The BIOS's state. Its helpers write $2000, $2001 and $4025 from the copies
; in zero page, so the menu keeps those copies current.
NMI_ACTION  = $0100         ; bits 7-6 pick the disk's NMI vector
IRQ_ACTION  = $0101         ; bits 7-6 pick what an IRQ does
BIOS_DISK   = $FA           ; copy of $4025
BIOS_MASK   = $FE           ; copy of $2001
BIOS_CTRL   = $FF           ; copy of $2000
WRITE_FILE  = $E239

; $0100 = $80: NMIs go through $DFF8 (the frame handler); $0101 = $C0: IRQs
; go through $DFFE (the menu's own acknowledge) instead of the BIOS's disk
; transfer code, which the loader had armed.
NMI_FRAME   = $80
IRQ_OURS    = $C0
; Motor off, no transfer, disk IRQ off, vertical mirroring: the BIOS's own
; idle value ($2E) with the mirroring bit cleared, so that $2000 and $2400
; are two name tables and the menu can draw into the one not shown.
DISK_IDLE   = $26
CTRL_NMI    = $80           ; NMI on, +1 increments, tiles at $0000
MASK_SHOW   = $0A           ; background on, also in the leftmost column

LIST        = $6700
CHOSEN      = $0300
ROWBUF      = $0200         ; rows waiting for the next vertical blank
TAB_LO      = $0400         ; per game, the address of its record
TAB_HI      = $0600
MAX_GAMES   = 512

; The screen: the heading on row 2, twenty list rows from row 5, the footer
; below them on row 25, the hint on row 27. Column 1 holds the cursor,
; columns 2-31 a title.
LINES       = 20
LIST_Y      = 5
FOOTER      = LINES         ; the footer as the view's last row
VIEW_ROWS   = LINES + 1
ROW_BYTES   = 32
; Six rows of 32 tiles fit the vertical blank's 2,273 cycles with room to
; spare; a new view takes four frames and is then shown at once.
ROWS_PER_FRAME = 6
IDLE        = $FF           ; no view being drawn (negative: tested with bit)

BTN_A       = $80
BTN_START   = $10
BTN_DIRS    = $0F           ; Up, Down, Left, Right
REPEAT_FIRST = 20           ; frames a direction is held before it repeats
REPEAT_NEXT  = 5            ; frames between repeats after that

ST_BROWSE   = 0
ST_ERROR    = 1             ; the write failed; the player may pick again
ST_WRITE    = 2             ; "Loading..." is being shown, the write follows
ST_DONE     = 3             ; from here on the menu takes no input
ST_EMPTY    = 4             ; no games to show

.segment "ZEROPAGE"
count:      .res 2          ; games in the list
top:        .res 2          ; the game on the first list row
cur:        .res 2          ; the game under the cursor
game:       .res 2          ; the game being drawn or chosen
ptr:        .res 2          ; a game record, the font
tab:        .res 2          ; an entry of the record table
num:        .res 2          ; a number being printed
limit:      .res 2
frames:     .res 1          ; counted by the NMI
queued:     .res 1          ; rows in ROWBUF for the next NMI, 0 if none
flip:       .res 1          ; show the other name table after those rows
row_hi:     .res ROWS_PER_FRAME
row_lo:     .res ROWS_PER_FRAME
slot:       .res 1
next_row:   .res 1          ; the view's next row to prepare, or IDLE
view_nt:    .res 1          ; high byte of the name table it goes to
pad:        .res 1
held:       .res 1
pending:    .res 1          ; presses not yet acted on
repeat:     .res 1
state:      .res 1
result:     .res 1          ; the file write's error code
bits:       .res 1
temp:       .res 1

; First in the image, where the tests find it.
.segment "FONT"
font:
.include "font.inc"

.segment "CODE"
.import __ZP_START__, __ZP_SIZE__

; Entered through the NMI the BIOS takes once file 4 is loaded: interrupts
; are enabled, the disk IRQ is armed, the stack is the loader's. Everything
; the menu relies on is set before anything may interrupt it again.
start:
        sei
        cld
        ldx #$FF
        txs
        lda #0
        sta PPUCTRL
        sta BIOS_CTRL
        sta PPUMASK
        sta BIOS_MASK
        sta TIMER_CTRL
        lda #DISK_IDLE
        sta BIOS_DISK
        sta DISK_CTRL
        lda DISK_STATUS         ; a byte the loader left pending is dropped
        lda #NMI_FRAME
        sta NMI_ACTION
        lda #IRQ_OURS
        sta IRQ_ACTION

        lda #0
        ldx #<__ZP_START__
:       sta $00,x
        inx
        cpx #<(__ZP_START__ + __ZP_SIZE__)
        bne :-

        ; With rendering off the PPU may be written at any time.
        bit PPUSTATUS
        lda #$3F
        sta PPUADDR
        ldx #0
        stx PPUADDR
:       lda palette,x
        sta PPUDATA
        inx
        cpx #4
        bne :-

        ; Glyph n becomes tile $20 + n: its rows in the low plane, a blank
        ; high plane, so it shows in colour 1.
        lda #$02
        sta PPUADDR
        lda #$00
        sta PPUADDR
        lda #<font
        sta ptr
        lda #>font
        sta ptr+1
        lda #$80                ; no bits left: the first fetch loads a byte
        sta bits
        ldx #95
@glyph: lda #8
        sta temp
        lda #0                  ; the row above the first
@row:   jsr next_bit
        bcc @same
        lda #1                  ; five bits in: this 1 has reached bit 5
:       jsr next_bit
        rol a
        cmp #$20
        bcc :-
        asl a
        asl a
        and #$7C                ; columns 1-5
@same:  sta PPUDATA
        dec temp
        bne @row
        ldy #8
        lda #0
:       sta PPUDATA
        dey
        bne :-
        dex
        bne @glyph

        lda #$20
        jsr clear_table
        lda #$24
        jsr clear_table

        jsr index_games
        lda count
        ora count+1
        bne :+
        lda #ST_EMPTY
        sta state
:

        ; The first view is drawn like every later one, only without
        ; waiting for the blank.
        jsr new_view
@draw:  jsr prepare_rows
        lda queued
        beq :+
        jsr put_rows
        jmp @draw
:       bit next_row
        bpl @draw

        lda #MASK_SHOW          ; the NMI turns rendering on in the blank
        sta BIOS_MASK
        jsr nmi_on

main:
        lda frames
:       cmp frames
        beq :-
        jsr read_pad
        bit next_row
        bpl @draw
        lda state
        cmp #ST_WRITE
        bne :+
        jsr write_choice
        jmp @draw
:       bcs @draw               ; done, or nothing to pick from
        jsr handle_input
@draw:  jsr prepare_rows
        jmp main

; The frame handler: what the main loop prepared goes to the PPU while the
; picture is blanked, then the scroll is set for the next picture.
nmi:
        pha
        txa
        pha
        tya
        pha
        lda queued
        beq :+
        jsr put_rows
:       lda BIOS_MASK
        sta PPUMASK
        lda BIOS_CTRL
        sta PPUCTRL
        lda #0
        sta PPUSCROLL
        sta PPUSCROLL
        inc frames
        pla
        tay
        pla
        tax
        pla
        rti

; A stray disk or timer IRQ is acknowledged (reading $4030 does both) and
; otherwise ignored.
irq:
        pha
        lda DISK_STATUS
        pla
        rti

; Carry = the font's next bit. `bits` holds the byte's bits still to come
; and a 1 below them; once only that 1 is left, the next byte is loaded.
next_bit:
        asl bits
        bne @ret
        pha
        ldy #0
        lda (ptr),y
        inc ptr
        bne :+
        inc ptr+1
:       sec
        rol a
        sta bits
        pla
@ret:   rts

; Writes the queued rows, 32 tiles each, and flips to the other name table
; when the view is complete.
put_rows:
        ldy #0
@row:   lda row_hi,y
        sta PPUADDR
        lda row_lo,y
        sta PPUADDR
        tya
        asl a
        asl a
        asl a
        asl a
        asl a
        tax
@part:
.repeat 8, k
        lda ROWBUF+k,x
        sta PPUDATA
.endrepeat
        txa
        clc
        adc #8
        tax
        and #ROW_BYTES - 1
        bne @part
        iny
        cpy queued
        bne @row
        lda #0
        sta queued
        lda flip
        beq :+
        lda BIOS_CTRL
        eor #$01
        sta BIOS_CTRL
        lda #0
        sta flip
:       rts

; A = high byte of a name table: spaces, palette 0, and the texts that
; never change.
clear_table:
        sta temp
        sta PPUADDR
        lda #0
        sta PPUADDR
        ldy #4                  ; 4 * 240 tiles, then 64 attribute bytes
        lda #' '
:       ldx #240
:       sta PPUDATA
        dex
        bne :-
        dey
        bne :--
        ldx #64
        tya
:       sta PPUDATA
        dex
        bne :-
@text:  lda texts,x
        bmi @end
        clc
        adc temp
        sta PPUADDR
        lda texts+1,x
        sta PPUADDR
        inx
        inx
:       lda texts,x
        inx
        tay
        beq @text
        sta PPUDATA
        bne :-
@end:   rts

; Walks the list once and keeps the address of every record, so that any
; view is found at once however long the list is.
index_games:
        lda #<LIST
        sta ptr
        lda #>LIST
        sta ptr+1
@record:
        ldy #0
        lda (ptr),y
        cmp #$FF
        beq @done
        lda count+1
        cmp #>MAX_GAMES
        bcs @done
        lda count
        sta game
        lda count+1
        sta game+1
        jsr table_entry
        lda ptr
        sta (tab),y
        jsr table_next
        lda ptr+1
        sta (tab),y
        ldy #2                  ; the title starts after the sector
:       lda (ptr),y
        cmp #$FF
        beq @end
        iny
        bne :-
        rts                     ; no end within 256 bytes: not a list
@end:   iny
        tya
        clc
        adc ptr
        sta ptr
        bcc :+
        inc ptr+1
:       inc count
        bne :+
        inc count+1
:       lda ptr+1
        cmp #>start             ; a list never runs into the program
        bcc @record
@done:  rts

; game -> tab: its entry in the low bytes' table; Y = 0.
table_entry:
        lda game
        sta tab
        lda game+1
        clc
        adc #>TAB_LO
        sta tab+1
        ldy #0
        rts

; tab -> the same entry in the high bytes' table.
table_next:
        lda tab+1
        clc
        adc #>(TAB_HI - TAB_LO)
        sta tab+1
        rts

; game -> ptr: the game's record.
game_record:
        jsr table_entry
        lda (tab),y
        sta ptr
        jsr table_next
        lda (tab),y
        sta ptr+1
        rts

; Starts drawing the view into the name table not shown.
new_view:
        lda #0
        sta next_row
        lda BIOS_CTRL
        and #$01
        eor #$01
        asl a
        asl a
        ora #$20
        sta view_nt
        rts

; Prepares the view's next rows for the NMI, the last ones with the flip.
prepare_rows:
        lda queued
        bne @ret                ; the NMI has not taken the last ones yet
        lda next_row
        bmi @ret
        cmp #VIEW_ROWS
        bne :+
        lda #IDLE               ; written and shown
        sta next_row
@ret:   rts
:       ldx #0
@row:   stx slot
        lda next_row
        clc
        adc #LIST_Y
        pha                     ; the row's address in the name table
        lsr a
        lsr a
        lsr a
        ora view_nt
        sta row_hi,x
        pla
        asl a
        asl a
        asl a
        asl a
        asl a
        sta row_lo,x
        jsr build_row
        inc next_row
        ldx slot
        inx
        lda next_row
        cmp #VIEW_ROWS
        beq @last
        cpx #ROWS_PER_FRAME
        bne @row
        beq @queue
@last:  sta flip
@queue: stx queued              ; last: the NMI may take the rows from now on
        rts

; Row next_row of the view -> the slot: blank, the cursor or blank, then
; the title of game top + next_row padded with spaces; or the footer.
build_row:
        lda slot
        asl a
        asl a
        asl a
        asl a
        asl a
        tax
        ldy #ROW_BYTES
        lda #' '
:       sta ROWBUF,x
        inx
        dey
        bne :-
        txa
        sec
        sbc #ROW_BYTES - 2      ; X: column 2
        tax
        lda next_row
        cmp #FOOTER
        beq build_footer
        clc
        adc top
        sta game
        lda top+1
        adc #0
        sta game+1
        lda game
        cmp count
        lda game+1
        sbc count+1
        bcs @done               ; past the last game
        lda game
        cmp cur
        bne :+
        lda game+1
        cmp cur+1
        bne :+
        lda #'>'
        sta ROWBUF-1,x
:       jsr game_record
        ldy #2
@char:  lda (ptr),y
        cmp #$FF
        beq @done
        cmp #' '
        bcc @odd
        cmp #$7F
        bcc :+
@odd:   lda #'?'                ; no glyph: control characters, $7F
:       sta ROWBUF,x
        inx
        iny
        cpy #32                 ; 30 title bytes at most
        bne @char
@done:  rts

build_footer:
        lda state
        beq @browse
        ldy #msg_none - messages
        cmp #ST_EMPTY
        beq put_text
        ldy #msg_loading - messages
        cmp #ST_ERROR
        bne put_text
        ldy #msg_error - messages
        jsr put_text
        lda result
        ldy #0
        beq put_number
@browse:
        ldy #msg_game - messages
        jsr put_text
        lda cur
        clc
        adc #1
        ldy cur+1
        bcc :+
        iny
:       jsr put_number
        ldy #msg_of - messages
        jsr put_text
        lda count
        ldy count+1
        ; fall through

; Y:A (below 1,000) -> ROWBUF+X in decimal, without leading zeros.
put_number:
        sta num
        sty num+1
        ldy #0                  ; 1 once a digit is shown
        lda #100
        jsr @digit
        lda #10
        jsr @digit
        iny                     ; the ones, even 0
        lda #1
@digit: sta temp
        lda #0
        sta limit               ; the digit
@sub:   lda num
        sec
        sbc temp
        sta limit+1
        lda num+1
        sbc #0
        bcc @got
        sta num+1
        lda limit+1
        sta num
        inc limit
        bne @sub
@got:   lda limit
        bne @show
        cpy #0
        beq @skip
@show:  ora #'0'
        sta ROWBUF,x
        inx
        ldy #1
@skip:  rts

; messages+Y -> ROWBUF+X up to the terminating 0.
put_text:
        lda messages,y
        beq :+
        sta ROWBUF,x
        inx
        iny
        bne put_text
:       rts

; The joypad: A, B, Select, Start, Up, Down, Left, Right into bits 7-0.
; A held direction repeats; every new press waits in `pending` until the
; menu is free to act on it.
read_pad:
        lda #1
        sta JOYPAD
        lsr a
        sta JOYPAD
        ldx #8
:       lda JOYPAD
        and #$03                ; the pad or one on the expansion port
        cmp #$01
        rol pad
        dex
        bne :-
        lda held
        eor #$FF
        and pad
        sta temp
        lda pad
        sta held
        and #BTN_DIRS
        bne :+
        sta repeat
        beq @keep
:       inc repeat
        lda repeat
        cmp #REPEAT_FIRST
        bcc @keep
        lda #REPEAT_FIRST - REPEAT_NEXT
        sta repeat
        lda pad
        and #BTN_DIRS
        ora temp
        sta temp
@keep:  lda temp
        ora pending
        sta pending
        rts

; One pending press: A or Start picks the game, Up and Down move by a line,
; Left and Right by a page; both wrap at the ends of the list.
handle_input:
        lda pending
        ldy #0
        sty pending
        tay
        and #BTN_A | BTN_START
        beq :+
        lda #ST_WRITE
        sta state
        jmp new_view
:       tya
        ldx #0                  ; Right, Left, Down, Up: bits 0-3
@find:  lsr a
        bcs @move
        inx
        cpx #4
        bne @find
@none:  rts

@move:  lda count               ; limit = the last game
        sec
        sbc #1
        sta limit
        lda count+1
        sbc #0
        sta limit+1
        lda cur                 ; game = where the move leads
        clc
        adc step_lo,x
        sta game
        lda cur+1
        adc step_hi,x
        sta game+1
        bmi @before
        lda limit
        cmp game
        lda limit+1
        sbc game+1
        bcs @set
        lda cur                 ; past the end: from the last game to the
        cmp limit               ; first, from any other to the last
        bne @last
        lda cur+1
        cmp limit+1
        bne @last
@first: lda #0
        sta game
        sta game+1
        beq @set
@before:
        lda cur                 ; before the start: from the first game to
        ora cur+1               ; the last, from any other to the first
        bne @first
@last:  lda limit
        sta game
        lda limit+1
        sta game+1
@set:   lda game
        sta cur
        lda game+1
        sta cur+1
        cpx #2
        bcs @fit                ; a line: the view follows the cursor
        lda top                 ; a page: the view moves by a page too
        clc
        adc step_lo,x
        sta top
        lda top+1
        adc step_hi,x
        sta top+1
        bpl :+
        lda #0
        sta top
        sta top+1
:       lda limit               ; limit = the last first row that fills
        sec                     ; the list: count - LINES
        sbc #LINES - 1
        sta limit
        lda limit+1
        sbc #0
        sta limit+1
        bpl :+
        lda #0                  ; fewer games than rows: the first
        sta limit
        sta limit+1
:       lda limit
        cmp top
        lda limit+1
        sbc top+1
        bcs @fit
        lda limit
        sta top
        lda limit+1
        sta top+1
@fit:   lda cur                 ; the cursor above the view: it starts there
        cmp top
        lda cur+1
        sbc top+1
        bcc @top
        lda cur                 ; below it: it ends there
        sec
        sbc #LINES - 1
        sta game
        lda cur+1
        sbc #0
        sta game+1
        bcc @shown              ; cur < LINES - 1: the view at 0 shows it
        lda top
        cmp game
        lda top+1
        sbc game+1
        bcs @shown
@top:   lda game
        sta top
        lda game+1
        sta top+1
@shown: lda #ST_BROWSE          ; any error is forgotten
        sta state
        jmp new_view

; Rewrites file 1 with the chosen game's first sector. The BIOS routine
; runs for seconds with the NMI off; the picture stays as it is meanwhile.
write_choice:
        lda BIOS_CTRL
        and #<~CTRL_NMI
        sta BIOS_CTRL
        sta PPUCTRL
        lda cur
        sta game
        lda cur+1
        sta game+1
        jsr game_record
        ; $0300 is the BIOS's VRAM buffer: filled only now, right before
        ; the write, with no BIOS routine in between.
        lda (ptr),y
        sta CHOSEN
        iny
        lda (ptr),y
        sta CHOSEN+1
        lda #0                  ; the file's place on the side: the first
        jsr WRITE_FILE
        .addr disk_id
        .addr file1_header
        sei                     ; the disk code may leave interrupts on
        sta result
        lda #NMI_FRAME
        sta NMI_ACTION
        lda #IRQ_OURS
        sta IRQ_ACTION
        lda #DISK_IDLE
        sta BIOS_DISK
        sta DISK_CTRL
        lda #MASK_SHOW
        sta BIOS_MASK
        ldx #ST_DONE
        lda result
        beq :+
        ldx #ST_ERROR
:       stx state
        jsr new_view
        ; fall through

; The NMI on, but not before the next blank begins.
nmi_on:
        bit PPUSTATUS
        lda BIOS_CTRL
        ora #CTRL_NMI
        sta BIOS_CTRL
        sta PPUCTRL
        rts

.segment "RODATA"

; How far each direction moves the cursor: Right, Left, Down, Up.
step_lo:    .byte <LINES, <-LINES, 1, <-1
step_hi:    .byte >LINES, >-LINES, 0, >-1

; The disk ID the BIOS compares with bytes 15-24 of the side's disk-info
; block before it writes; it fails the write on any difference except where
; the ID holds $FF. The menu side's block is fixed: maker code $01, then
; zeros, with bytes 16-17 (the first two of the game name) set to $01 $A5
; when the menu is built. Its maker, name, revision, side and disk number
; are compared; the last two bytes (disk type and the byte after it) are
; left to the disk.
disk_id:
        .byte $01                       ; maker code
        .byte $01, $A5, $00, $00        ; game name, four bytes
        .byte $00                       ; revision
        .byte $00                       ; side
        .byte $00                       ; disk number
        .byte $FF, $FF                  ; not compared

; The file the write makes, as the BIOS wants it: the header block's fields
; after the file number (the file number is the place, given in A), then
; where the data come from. File 1 as the builder made it: ID 0, no name,
; two bytes loaded at $0300, a program file; its data are the two bytes the
; menu put at $0300 in CPU memory.
file1_header:
        .byte $00                       ; file ID
        .byte 0, 0, 0, 0, 0, 0, 0, 0    ; name
        .word CHOSEN                    ; load address
        .word 2                         ; size
        .byte $00                       ; kind: program
        .word CHOSEN                    ; source address
        .byte $00                       ; the source is CPU memory

palette:
        .byte $0F, $30, $10, $00        ; white on black

; Name table offset (high byte first), text, 0; a negative byte ends them.
texts:
        .dbyt 2 * 32 + 12
        .byte "LORIKEET", 0
        .dbyt 27 * 32 + 3
        .byte "A: play   Left/Right: page", 0
        .byte $FF

messages:
msg_game:    .byte "Game ", 0
msg_of:      .byte " of ", 0
msg_none:    .byte "No games", 0
msg_loading: .byte "Loading...", 0
msg_error:   .byte "Disk error ", 0

.segment "VECTORS"
        .addr nmi               ; $DFF6: NMI vector 1, not used
        .addr nmi               ; $DFF8: NMI vector 2 ($0100 = $80)
        .addr start             ; $DFFA: NMI vector 3, the boot NMI
        .addr start             ; $DFFC: reset vector
        .addr irq               ; $DFFE: IRQ vector ($0101 = $C0)
