#!/usr/bin/env python3
"""Writes the twelve skin layouts from the two templates beside this file and
the table of texts below, so that the six languages of a window cannot drift
apart: they differ only in their texts and, for Japanese, in the headline font
and the width of the retry button.

    make_layouts.py [--out FOLDER]    write the layouts (default: ../skin)
    make_layouts.py --check FOLDER    exit 1 when a layout there differs
"""
import argparse
import os
import re
import sys
from xml.sax.saxutils import quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))

# Layout suffix of each language, in the order of the language index (0 to 5).
LANGUAGES = ["", "_en", "_hk", "_ja", "_vi", "_id"]

UPDATER_TEXTS = {
    "confirmHeadline": ["发现新版本~", "New version found~", "發現新版本~",
                        "新しいバージョンが見つかりました~", "Tìm phiên bản mới~",
                        "Versi baru ditemukan~"],
    "versionLabel": ["版本号:", "version number:", "版本號:", "バージョン番号:",
                     "Số phiên bản:", "Nomor versi:"],
    "cancel": ["取消", "cancel", "取消", "キャンセル", "hủy", "batalkan"],
    "confirm": ["确定", "determine", "確定", "選択します", "xác định", "menentukan"],
    "downloadHeadline": ["下载中...", "Downloading...", "下載中...", "ダウンロード中...",
                         "Tải về...", "Mengunduh..."],
    "downloadNotice": ["更新中，请勿关闭窗口",
                       "Please do not close the window during the update",
                       "更新中，請勿關閉窗口", "更新中はウィンドウを閉じないでください",
                       "Đừng đóng cửa sổ trong khi cập nhật",
                       "Tolong jangan tutup jendela selama pemutakhiran"],
    "failedNotice": ["下载失败!", "download failed!", "下載失敗!", "ダウンロード失敗!",
                     "Tải về!", "Download gagal!"],
    "percent": ["下载0%", "0%", "下載0%", "0%", "0%", "0%"],
    "retry": ["点击重试", "try again", "點擊重試", "クリックしてやり直します", "Nhấn retry",
              "Klik Coba ulang"],
    "finishHeadline": ["更新完成", "Update complete", "更新完成", "更新完了",
                       "Cập nhật hoàn tất", "Kemaskini selesai"],
    "restart": ["重新启动", "Restart", "重新啟動", "再起動", "Khởi chạy", "Mulai ulang"],
}

TIPS_TEXTS = {
    "title": ["提示", "Tip", "提示", "ヒント", "Mẹo", "Tip"],
    "firstLine": ["关闭窗口!", "Close the window!", "關閉窗口!", "ウィンドウを閉じる!",
                  "đóng cửa sổ!", "tutup jendela!"],
    "secondLine": ["关闭窗口将停止更新~", "Closing the window will stop the update~",
                   "關閉窗口將停止更新~", "ウィンドウを閉じて更新を停止します~",
                   "Đóng cửa sổ sẽ dừng cập nhật~",
                   "Closing the window will stop the update~"],
    "cancel": UPDATER_TEXTS["cancel"],
    "confirm": UPDATER_TEXTS["confirm"],
}

# The Japanese confirmation headline is longer than the others: it has a font
# of its own, smaller than the headline font 0, declared only where it is used.
JAPANESE = 3
JAPANESE_FONT = '\n  <Font id="5" name="微软雅黑" size="20" bold="true"/>'
# The Japanese retry text needs 168 pixels at the buttons' font, more than the
# 120 of the buttons: its button is wider, about the same centre.
RETRY_WIDTH, RETRY_LEFT = "120", "180"
JAPANESE_RETRY_WIDTH, JAPANESE_RETRY_LEFT = "180", "150"


def fill(template, values):
    out = template
    for key, value in values.items():
        out = out.replace("@" + key + "@", value)
    left = re.search(r"@[A-Za-z]+@", out)
    if left:
        raise SystemExit("layout template holds a marker without a value: " + left.group(0))
    return out


def attr_text(text):
    return quoteattr(text)[1:-1]


def layouts():
    """(file name, content) of every layout."""
    result = []
    for stem, texts in (("UpdaterWnd", UPDATER_TEXTS), ("TipsBoxWnd", TIPS_TEXTS)):
        with open(os.path.join(HERE, stem + ".xml.in"), encoding="utf-8") as f:
            template = f.read()
        for index, suffix in enumerate(LANGUAGES):
            values = {key: attr_text(column[index]) for key, column in texts.items()}
            if stem == "UpdaterWnd":
                japanese = index == JAPANESE
                values["headlineFont"] = "5" if japanese else "0"
                values["headlineFontDecl"] = JAPANESE_FONT if japanese else ""
                values["retryWidth"] = JAPANESE_RETRY_WIDTH if japanese else RETRY_WIDTH
                values["retryLeft"] = JAPANESE_RETRY_LEFT if japanese else RETRY_LEFT
            result.append((stem + suffix + ".xml", fill(template, values)))
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(HERE, "..", "skin"))
    parser.add_argument("--check", metavar="FOLDER")
    args = parser.parse_args()
    if args.check:
        stale = []
        for name, content in layouts():
            path = os.path.join(args.check, name)
            try:
                with open(path, "rb") as f:
                    same = f.read() == content.encode("utf-8")
            except OSError:
                same = False
            if not same:
                stale.append(name)
        if stale:
            print("layouts differ from what ui/skinsrc/make_layouts.py writes: " +
                  ", ".join(stale) + "; run it and commit the result", file=sys.stderr)
            return 1
        return 0
    for name, content in layouts():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(content.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
