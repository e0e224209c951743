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
