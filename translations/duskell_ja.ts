<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en">
<context>
    <name>Duskell</name>
    <message>
        <source> Duskell :: Paused </source>
        <translation> Duskell :: 一時停止中 </translation>
    </message>
    <message>
        <source>&lt;&lt; Duskell &gt;&gt; shuts down or restarts the computer, or logs you off, after a short farewell.
</source>
        <translation>&lt;&lt; Duskell &gt;&gt; は、コンピューター の 終了/再起動/LOG-OFF を Control する Soft です。
</translation>
    </message>
    <message>
        <source>Please read its README before you use it.

</source>
        <translation>必ず付属のドキュメントを一読してから使用する事をお勧めします。

</translation>
    </message>
    <message>
        <source>Started this way, it asks this every time.
</source>
        <translation>この起動方法では、このダイアログを毎回表示します。
</translation>
    </message>
    <message>
        <source>This question is asked on the first start only; later starts act at once.
</source>
        <translation>このダイアログは、初回起動時のみ表示され次回からは直接処理を行います。
</translation>
    </message>
    <message>
        <source>If you go on, </source>
        <translation>このまま続行すると、</translation>
    </message>
    <message>
        <source>the computer will restart.</source>
        <translation>コンピューター を再起動しまう。</translation>
    </message>
    <message>
        <source>you will be logged off.</source>
        <translation>User を LOG OFF します。</translation>
    </message>
    <message>
        <source>the computer will shut down.</source>
        <translation>コンピューター を終了します。</translation>
    </message>
    <message>
        <source> Go on?</source>
        <translation>  処理を続けますか？?</translation>
    </message>
    <message>
        <source>A little program that shuts down your computer!

</source>
        <translation>コンピューター を終了しちゃうソフトだよ～！

</translation>
    </message>
    <message>
        <source>Log off was held back</source>
        <translation>ログオフが保留されました</translation>
    </message>
    <message>
        <source>Log off failed</source>
        <translation>ログオフできませんでした</translation>
    </message>
    <message>
        <source>Restart was held back</source>
        <translation>再起動が保留されました</translation>
    </message>
    <message>
        <source>Restart failed</source>
        <translation>再起動できませんでした</translation>
    </message>
    <message>
        <source>Shut down was held back</source>
        <translation>シャットダウンが保留されました</translation>
    </message>
    <message>
        <source>Shut down failed</source>
        <translation>シャットダウンできませんでした</translation>
    </message>
    <message>
        <source>Work that must not be cut short, reported by %1:</source>
        <translation>中断してはならない作業 (%1 の報告):</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>ほか %1 件</translation>
    </message>
    <message>
        <source>Not possible now, answers %1.</source>
        <translation>今はできない、と %1 が答えています。</translation>
    </message>
    <message>
        <source>No way to end the session is known on this desktop; use the desktop&apos;s own menu.</source>
        <translation>このデスクトップでは、セッションを終える方法が分かりません。デスクトップのメニューを使ってください。</translation>
    </message>
    <message>
        <source>Right-click and Resume to try again; Ctrl+Z closes Duskell and leaves the session as it is.</source>
        <translation>右クリックして「再開」で、もう一度試します。Ctrl+Z で Duskell を閉じ、セッションはそのままにします。</translation>
    </message>
</context>
<context>
    <name>TDuskellForm</name>
    <message>
        <source>Resume</source>
        <translation>再開</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>中止</translation>
    </message>
</context>
<context>
    <name>duskell::SettingsWindow</name>
    <message>
        <source>Shut down</source>
        <translation>シャットダウン</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>再起動</translation>
    </message>
    <message>
        <source>Log off</source>
        <translation>ログオフ</translation>
    </message>
    <message>
        <source>Any other mode</source>
        <translation>その他のモード</translation>
    </message>
    <message>
        <source>Duskell Settings</source>
        <translation>Duskell の設定</translation>
    </message>
    <message>
        <source>Each farewell&apos;s message and picture. Without a picture the frozen desktop is shown.</source>
        <translation>それぞれの別れの言葉と画像です。画像がなければ、止めたデスクトップを表示します。</translation>
    </message>
    <message>
        <source>The settings come from the system-wide file %1, which Duskell never changes. Saving writes them, with your changes, to your own file %2.</source>
        <translation>この設定はシステム全体のファイル %1 のもので、Duskell はこれを変更しません。保存すると、変更とともにあなた自身のファイル %2 に書き込みます。</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>保存(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>キャンセル(&amp;C)</translation>
    </message>
    <message>
        <source>%1: message</source>
        <translation>%1: 言葉</translation>
    </message>
    <message>
        <source>the default message</source>
        <translation>既定の言葉</translation>
    </message>
    <message>
        <source>&amp;Message:</source>
        <translation>言葉(&amp;M):</translation>
    </message>
    <message>
        <source>%1: message preview</source>
        <translation>%1: 言葉のプレビュー</translation>
    </message>
    <message>
        <source>&amp;Try</source>
        <translation>試す(&amp;T)</translation>
    </message>
    <message>
        <source>Play this farewell as a trial: nothing is ended.</source>
        <translation>この別れを試しに再生します。何も終了しません。</translation>
    </message>
    <message>
        <source>%1: picture file</source>
        <translation>%1: 画像ファイル</translation>
    </message>
    <message>
        <source>none: the frozen desktop</source>
        <translation>なし: 止めたデスクトップ</translation>
    </message>
    <message>
        <source>&amp;Picture:</source>
        <translation>画像(&amp;P):</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>選択…</translation>
    </message>
    <message>
        <source>None</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>%1: picture preview</source>
        <translation>%1: 画像のプレビュー</translation>
    </message>
    <message>
        <source>Not shown: %1 The frozen desktop is shown instead.</source>
        <translation>表示できません: %1 代わりに止めたデスクトップを表示します。</translation>
    </message>
    <message>
        <source>Picture for: %1</source>
        <translation>画像: %1</translation>
    </message>
    <message>
        <source>Pictures (*.bmp *.png *.jpg *.jpeg *.webp);;All files (*)</source>
        <translation>画像 (*.bmp *.png *.jpg *.jpeg *.webp);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>The settings file %1 was changed by another program while this window was open. Save your changes into it? The lines you did not change keep what is in the file now.</source>
        <translation>このウィンドウを開いている間に、設定ファイル %1 が別のプログラムによって変更されました。変更をこのファイルに保存しますか？ 変更していない行は、いまのファイルの内容のままです。</translation>
    </message>
    <message>
        <source>The settings file %1 is written in Shift-JIS, which cannot hold a text you entered. Turn the whole file into UTF-8? Duskell reads both; other programs that read this file may expect Shift-JIS.</source>
        <translation>設定ファイル %1 は Shift-JIS で書かれており、入力した文字を保存できません。ファイル全体を UTF-8 に変換しますか？ Duskell はどちらも読めますが、このファイルを読む他のプログラムは Shift-JIS を前提としているかもしれません。</translation>
    </message>
</context>
<context>
    <name>duskell::TDuskellForm</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>はい(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>中止(&amp;A)</translation>
    </message>
</context>
</TS>
